#include "remote_screen/commands.hpp"

#include <algorithm>
#include <future>

#include "base/url.hpp"
#include "desktop/commands.hpp"
#include "desktop/main_window.hpp"
#include "remote/session.hpp"
#include "remote_screen/audio_capture.hpp"
#include "remote_screen/audio_commands.hpp"
#include "remote_screen/capture.hpp"
#include "remote_screen/curtain.hpp"
#include "remote_screen/file_commands.hpp"
#include "remote_screen/file_transfer.hpp"
#include "remote_screen/screen_capture_state.hpp"
#include "remote_screen/stream_server.hpp"
#include "remote_screen/viewer_input.hpp"
#include "shell/app.hpp"

namespace zm::remote_screen {
namespace {

using Error = std::unexpected<std::string>;

bool from_main(std::string_view window) {
    return window == desktop::MAIN_WINDOW;
}

StreamSettings initial_settings(std::uint64_t monitor_index, std::uint32_t max_width,
                                std::string_view quality, std::optional<std::uint32_t> fps,
                                const std::optional<std::string>& pixel_format) {
    return {
        .monitor_index = monitor_index,
        .max_width = clamp_max_width(max_width),
        .fps = fps ? clamp_fps(*fps) : DEFAULT_FPS,
        .sharp = is_sharp_name(quality),
        .rgba = pixel_format && is_rgba_name(*pixel_format),
        .force = true,
    };
}

Bytes control_reply(std::string_view text = {}) {
    Bytes reply(2 + text.size());
    reply[0] = CONTROL_REPLY;
    reply[1] = 0x00;
    std::copy(text.begin(), text.end(), reply.begin() + 2);
    return reply;
}

// A frame command while sharing is off: the header of a kind-3 frame.
Bytes sharing_off(std::uint64_t monitor_index) {
    return bare_header(FrameKind::off, monitor_index, std::nullopt);
}

}  // namespace

std::expected<OrderedJson, std::string> remote_screen_monitors(App& app, std::string_view window) {
    if (!from_main(window)) return Error("forbidden");
    if (!remote::screen_usable(app)) return Error("screen_disabled");
    return write_monitor_list(list_monitors(app.platform().screen, app.platform().pointer));
}

std::expected<Bytes, std::string> capture_frame_blocking(App& app, std::uint64_t monitor_index,
                                                         std::uint32_t max_width, bool sharp, bool force,
                                                         bool rgba) {
    if (!remote::screen_usable(app)) return sharing_off(monitor_index);
    ScreenCaptureState& screen = app.state<ScreenCaptureState>();
    auto frame = capture_frame_for_command(app.platform(), screen.capture, monitor_index, max_width, sharp,
                                           force, rgba);
    if (!frame) return Error(std::move(frame.error()));
    if (frame->monitor) {
        screen.selected_monitor = *frame->monitor;
    } else {
        // A secure desktop has the input: nothing the viewer holds stays down behind it.
        release_remote_input(app);
        stop_privacy_curtain(app);
    }
    return std::move(frame->bytes);
}

std::expected<Bytes, std::string> remote_screen_frame(App& app, std::string_view window,
                                                      const FrameArgs& args) {
    if (!from_main(window)) return Error("forbidden");
    const std::string action = args.stream_action ? ascii_lower(*args.stream_action) : std::string();
    if (action == "stop") {
        stop_stream_server(app.state<ScreenCaptureState>().stream);
        return control_reply();
    }
    if (!remote::screen_usable(app)) return sharing_off(args.monitor_index);
    if (action == "start") {
        auto started = start_stream_server(app, initial_settings(args.monitor_index, args.max_width,
                                                                 args.quality, args.fps, args.pixel_format));
        if (!started) return Error(std::move(started.error()));
        return control_reply(dump(write_stream_start_info(*started)));
    }
    auto job = app.runtime().run_blocking([app = app.shared_from_this(), index = args.monitor_index,
                                           max_width = args.max_width, sharp = is_sharp_name(args.quality),
                                           force = args.force,
                                           rgba = args.pixel_format && is_rgba_name(*args.pixel_format)] {
        return capture_frame_blocking(*app, index, max_width, sharp, force, rgba);
    });
    try {
        return job.get();
    } catch (const std::future_error& error) {
        return Error("frame_join: " + std::string(error.what()));
    }
}

std::expected<OrderedJson, std::string> remote_screen_stream_start(App& app, std::string_view window,
                                                                   const StreamStartArgs& args) {
    if (!from_main(window)) return Error("forbidden");
    if (!remote::screen_usable(app)) return Error("screen_disabled");
    auto started = start_stream_server(
        app, initial_settings(args.monitor_index, args.max_width, args.quality, args.fps, args.pixel_format));
    if (!started) return Error(std::move(started.error()));
    return write_stream_start_info(*started);
}

std::expected<void, std::string> remote_screen_stream_config(App& app, std::string_view window,
                                                             const StreamConfigPatch& patch) {
    if (!from_main(window)) return Error("forbidden");
    if (!remote::screen_usable(app)) {
        stop_stream_server(app.state<ScreenCaptureState>().stream);
        return Error("screen_disabled");
    }
    apply_stream_config(app.state<ScreenCaptureState>().stream, patch);
    return {};
}

std::expected<void, std::string> remote_screen_stream_stop(App& app, std::string_view window) {
    if (!from_main(window)) return Error("forbidden");
    stop_stream_server(app.state<ScreenCaptureState>().stream);
    // No viewer is left to let go of what it holds: a held Ctrl would change every local key.
    release_remote_input(app);
    return {};
}

std::expected<void, std::string> remote_screen_input(App& app, std::string_view window,
                                                     const RemoteScreenInput& packet) {
    if (!from_main(window)) return Error("forbidden");
    if (!remote::screen_usable(app)) {
        release_remote_input(app);
        stop_privacy_curtain(app);
        return Error("screen_disabled");
    }
    return apply_remote_screen_input(app, packet);
}

std::expected<std::string, std::string> remote_screen_clipboard_read(App& app, std::string_view window) {
    if (!from_main(window)) return Error("forbidden");
    if (!remote::screen_usable(app)) return Error("screen_disabled");
    if (!app.platform().screen.input_desktop_is_default()) return Error("desktop_locked");
    return app.platform().clipboard.read_text(VIEWER_CLIPBOARD_LIMIT);
}

std::expected<bool, std::string> remote_screen_curtain(App& app, std::string_view window, bool enabled) {
    if (!from_main(window)) return Error("forbidden");
    if (!enabled) {
        stop_privacy_curtain(app);
        return false;
    }
    if (!remote::screen_usable(app)) return Error("screen_disabled");
    if (!app.platform().screen.input_desktop_is_default()) return Error("desktop_locked");
    if (auto started = start_privacy_curtain(app); !started) return Error(std::move(started.error()));
    return true;
}

void shutdown_screen_sharing(App& app) {
    ScreenCaptureState& state = app.state<ScreenCaptureState>();
    stop_stream_server(state.stream);
    stop_audio_capture(state);
    stop_privacy_curtain(app);
    release_remote_input(app);
    cancel_all_transfers(state);
    release_capture_session(state.capture);
}

void stop_screen_sharing(App& app) {
    shutdown_screen_sharing(app);
}

void connect_remote_screen_commands(desktop::CommandRegistry& registry) {
    using desktop::Invocation;
    using desktop::reply_with;
    auto label = [](const Invocation& c) -> std::string_view { return c.window->label(); };
    registry.connect("remote_screen_monitors", [=](const Invocation& c) {
        return reply_with(remote_screen_monitors(c.app, label(c)));
    });
    registry.connect("remote_screen_frame", [=](const Invocation& c) {
        const FrameArgs args{
            .monitor_index = c.args.get<std::uint64_t>("monitorIndex"),
            .max_width = c.args.get<std::uint32_t>("maxWidth"),
            .quality = c.args.get<std::string>("quality"),
            .force = c.args.get<bool>("force"),
            .pixel_format = c.args.opt<std::string>("pixelFormat"),
            .stream_action = c.args.opt<std::string>("streamAction"),
            .fps = c.args.opt<std::uint32_t>("fps"),
        };
        return reply_with(remote_screen_frame(c.app, label(c), args));
    });
    registry.connect("remote_screen_stream_start", [=](const Invocation& c) {
        const StreamStartArgs args{
            .monitor_index = c.args.get<std::uint64_t>("monitorIndex"),
            .max_width = c.args.get<std::uint32_t>("maxWidth"),
            .quality = c.args.get<std::string>("quality"),
            .fps = c.args.opt<std::uint32_t>("fps"),
            .pixel_format = c.args.opt<std::string>("pixelFormat"),
        };
        return reply_with(remote_screen_stream_start(c.app, label(c), args));
    });
    registry.connect("remote_screen_stream_config", [=](const Invocation& c) {
        const StreamConfigPatch patch{
            .monitor_index = c.args.opt<std::uint64_t>("monitorIndex"),
            .max_width = c.args.opt<std::uint32_t>("maxWidth"),
            .quality = c.args.opt<std::string>("quality"),
            .fps = c.args.opt<std::uint32_t>("fps"),
            .pixel_format = c.args.opt<std::string>("pixelFormat"),
            .force = c.args.opt<bool>("force"),
        };
        return reply_with(remote_screen_stream_config(c.app, label(c), patch));
    });
    registry.connect("remote_screen_stream_stop", [=](const Invocation& c) {
        return reply_with(remote_screen_stream_stop(c.app, label(c)));
    });
    connect_file_commands(registry);
    connect_audio_commands(registry);
    registry.connect(
        "remote_screen_input",
        [=](const Invocation& c) {
            return reply_with(remote_screen_input(c.app, label(c), c.args.get<RemoteScreenInput>("packet")));
        },
        {{"packet", desktop::record_reader<RemoteScreenInput>(read_remote_screen_input)}});
    registry.connect("remote_screen_clipboard_read", [=](const Invocation& c) {
        return reply_with(remote_screen_clipboard_read(c.app, label(c)));
    });
    registry.connect("remote_screen_curtain", [=](const Invocation& c) {
        return reply_with(remote_screen_curtain(c.app, label(c), c.args.get<bool>("enabled")));
    });
}

}  // namespace zm::remote_screen
