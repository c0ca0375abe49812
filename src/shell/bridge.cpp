#include "shell/bridge.hpp"

namespace zm::shell {

std::optional<std::string> CommandBridge::refusal(std::string_view command, std::string_view window_label,
                                                  std::string_view webview_label,
                                                  const PageOrigin& origin) const {
    if (authority_.matching_grants(command, window_label, webview_label, origin).empty())
        return config::refusal_text(command);
    return std::nullopt;
}

void CommandBridge::deliver(Call call) const {
    if (auto refused = refusal(call.command, call.window_label, call.webview_label, call.origin)) {
        call.responder.reject(std::move(*refused));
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
