#include "sim/test_app.hpp"

#include "app/startup.hpp"
#include "presence/presence_state.hpp"

namespace zm::sim {

void deliver_page_call(App& app, shell::Call call) {
    app.loop().call([&] {
        if (!app.windows().find(call.window_label))
            (void)app.windows().create({.label = call.window_label, .url = {}, .local = true});
        app.bridge().deliver(std::move(call));
    });
}

TestApp::TestApp(std::shared_ptr<const desktop::CommandRegistry> commands, shell::Paths paths, Output* output)
    : desktop(output) {
    auto services = desktop.services(std::move(paths));
    app = commands ? app::build_application(std::move(services), desktop.platform(), std::move(commands))
                   : app::build_application(std::move(services), desktop.platform());
    app->state<presence::PresenceState>().bridge_wanted_port = desktop.bridge_port;
}

TestApp::~TestApp() {
    stop_presence_threads(*app, desktop);
    app->runtime().stop();
}

std::future<shell::Outcome> TestApp::call(std::string command, shell::Payload payload, std::string window,
                                          shell::PageOrigin origin) {
    auto promise = std::make_shared<std::promise<shell::Outcome>>();
    auto result = promise->get_future();
    deliver_page_call(*app, shell::Call{
                                .command = std::move(command),
                                .payload = std::move(payload),
                                .window_label = window,
                                .webview_label = window,
                                .origin = std::move(origin),
                                .responder = shell::Responder([promise](shell::Outcome outcome) {
                                    promise->set_value(std::move(outcome));
                                }),
                            });
    return result;
}

shell::Outcome TestApp::call_now(std::string command, shell::Payload payload, std::string window,
                                 shell::PageOrigin origin) {
    auto future = call(std::move(command), std::move(payload), std::move(window), std::move(origin));
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return std::unexpected("no reply");
    return future.get();
}

}  // namespace zm::sim
