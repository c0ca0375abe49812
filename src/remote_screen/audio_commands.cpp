#include "remote_screen/audio_commands.hpp"

#include <future>

#include "desktop/commands.hpp"
#include "desktop/main_window.hpp"
#include "remote/session.hpp"
#include "remote_screen/audio_capture.hpp"
#include "remote_screen/screen_capture_state.hpp"
#include "shell/app.hpp"

namespace zm::remote_screen {
namespace {

using Error = std::unexpected<std::string>;

}  // namespace

std::expected<OrderedJson, std::string> remote_screen_audio_start(App& app, std::string_view window) {
    if (window != desktop::MAIN_WINDOW) return Error("forbidden");
    if (!remote::screen_usable(app)) return Error("screen_disabled");
    // The start waits up to two seconds for the capture thread, off the asynchronous runtime.
    auto job =
        app.runtime().run_blocking([app = app.shared_from_this()] { return start_audio_capture(*app); });
    try {
        auto started = job.get();
        if (!started) return Error(std::move(started.error()));
        return write_audio_meta(*started);
    } catch (const std::future_error& error) {
        return Error("audio_join: " + std::string(error.what()));
    }
}

std::expected<void, std::string> remote_screen_audio_stop(App& app, std::string_view window) {
    if (window != desktop::MAIN_WINDOW) return Error("forbidden");
    stop_audio_capture(app.state<ScreenCaptureState>());
    return {};
}

std::expected<Bytes, std::string> remote_screen_audio_chunk(App& app, std::string_view window) {
    if (window != desktop::MAIN_WINDOW) return Error("forbidden");
    if (!remote::screen_usable(app)) return Bytes{};
    return take_audio_chunk(app.state<ScreenCaptureState>().audio);
}

void connect_audio_commands(desktop::CommandRegistry& registry) {
    using desktop::Invocation;
    using desktop::reply_with;
    auto label = [](const Invocation& c) -> std::string_view { return c.window->label(); };
    registry.connect("remote_screen_audio_start", [=](const Invocation& c) {
        return reply_with(remote_screen_audio_start(c.app, label(c)));
    });
    registry.connect("remote_screen_audio_stop", [=](const Invocation& c) {
        return reply_with(remote_screen_audio_stop(c.app, label(c)));
    });
    registry.connect("remote_screen_audio_chunk", [=](const Invocation& c) {
        return reply_with(remote_screen_audio_chunk(c.app, label(c)));
    });
}

}  // namespace zm::remote_screen
