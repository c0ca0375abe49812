#include "remote_screen/file_commands.hpp"

#include <variant>

#include "desktop/commands.hpp"
#include "desktop/main_window.hpp"
#include "remote/session.hpp"
#include "remote_screen/file_transfer.hpp"
#include "remote_screen/screen_capture_state.hpp"
#include "shell/app.hpp"

namespace zm::remote_screen {
namespace {

using Error = std::unexpected<std::string>;

// The label and screen checks every command but the cancel makes, in that order.
std::expected<void, std::string> admitted(App& app, std::string_view window) {
    if (window != desktop::MAIN_WINDOW) return Error("forbidden");
    if (!remote::screen_usable(app)) return Error("screen_disabled");
    return {};
}

}  // namespace

std::expected<OrderedJson, std::string> remote_screen_file_start(App& app, std::string_view window,
                                                                 std::string_view id, std::string_view name,
                                                                 std::uint64_t size) {
    if (auto checked = admitted(app, window); !checked) return Error(std::move(checked.error()));
    auto started =
        start_transfer(app.state<ScreenCaptureState>().transfers, id, name, size, app.platform().folders);
    if (!started) return Error(std::move(started.error()));
    return OrderedJson(std::move(*started));
}

std::expected<OrderedJson, std::string> remote_screen_file_chunk(App& app, std::string_view window,
                                                                 const shell::Payload& body) {
    if (auto checked = admitted(app, window); !checked) return Error(std::move(checked.error()));
    const auto* bytes = std::get_if<Bytes>(&body);
    if (!bytes) return Error("raw_body_required");
    auto written = append_chunk(app.state<ScreenCaptureState>().transfers, *bytes);
    if (!written) return Error(std::move(written.error()));
    return OrderedJson(*written);
}

std::expected<OrderedJson, std::string> remote_screen_file_finish(App& app, std::string_view window,
                                                                  std::string_view id) {
    if (auto checked = admitted(app, window); !checked) return Error(std::move(checked.error()));
    auto saved = finish_transfer(app.state<ScreenCaptureState>().transfers, id, app.clock());
    if (!saved) return Error(std::move(saved.error()));
    return write_saved_file_info(*saved);
}

std::expected<void, std::string> remote_screen_file_cancel(App& app, std::string_view window,
                                                           std::string_view id) {
    if (window != desktop::MAIN_WINDOW) return Error("forbidden");
    return cancel_transfer(app.state<ScreenCaptureState>().transfers, id);
}

void connect_file_commands(desktop::CommandRegistry& registry) {
    using desktop::Invocation;
    using desktop::reply_with;
    auto label = [](const Invocation& c) -> std::string_view { return c.window->label(); };
    registry.connect("remote_screen_file_start", [=](const Invocation& c) {
        return reply_with(remote_screen_file_start(c.app, label(c), c.args.get<std::string>("id"),
                                                   c.args.get<std::string>("name"),
                                                   c.args.get<std::uint64_t>("size")));
    });
    registry.connect("remote_screen_file_chunk", [=](const Invocation& c) {
        return reply_with(remote_screen_file_chunk(c.app, label(c), c.payload));
    });
    registry.connect("remote_screen_file_finish", [=](const Invocation& c) {
        return reply_with(remote_screen_file_finish(c.app, label(c), c.args.get<std::string>("id")));
    });
    registry.connect("remote_screen_file_cancel", [=](const Invocation& c) {
        return reply_with(remote_screen_file_cancel(c.app, label(c), c.args.get<std::string>("id")));
    });
}

}  // namespace zm::remote_screen
