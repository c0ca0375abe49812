#include "shell/bridge.hpp"

namespace zm::shell {

void CommandBridge::deliver(Call call) const {
    if (authority_.matching_grants(call.command, call.window_label, call.webview_label, call.origin).empty()) {
        call.responder.reject(config::refusal_text(call.command));
        return;
    }
    if (call.command == config::START_DRAGGING) {
        if (auto window = windows_.find(call.window_label)) {
            window->start_dragging();
            call.responder.resolve(OrderedJson(nullptr));
        } else {
            call.responder.reject(std::string(NOT_A_WINDOW));
        }
        return;
    }
    if (dispatcher_ && dispatcher_(call)) return;
    if (!call.responder.answered()) call.responder.reject("Command " + call.command + " not found");
}

}  // namespace zm::shell
