#include "remote_screen/support/commands.hpp"

#include <future>

#include "desktop/commands.hpp"
#include "desktop/main_window.hpp"
#include "remote_screen/capture.hpp"
#include "remote_screen/support/hud_window.hpp"
#include "remote_screen/support/session.hpp"
#include "remote_screen/support/support_input.hpp"
#include "remote_screen/support/support_state.hpp"
#include "remote_screen/viewer_input.hpp"
#include "shell/app.hpp"

namespace zm::remote_screen::support {
namespace {

using Error = std::unexpected<std::string>;

bool from_main(std::string_view window) {
    return window == desktop::MAIN_WINDOW;
}

bool from_hud(std::string_view window) {
    return window == HUD_WINDOW;
}

std::expected<OrderedJson, std::string> as_json(std::expected<remote_screen::HudState, std::string> state) {
    if (!state) return Error(std::move(state.error()));
    return remote_screen::write_hud_state(*state);
}

}  // namespace

std::expected<OrderedJson, std::string> support_start(App& app, std::string_view window,
                                                      std::string_view helper_name) {
    if (!from_main(window)) return Error("forbidden");
    return as_json(start_support_session(app, helper_name));
}

std::expected<OrderedJson, std::string> support_monitors(App& app, std::string_view window) {
    if (!from_main(window)) return Error("forbidden");
    return remote_screen::write_monitor_list(
        remote_screen::list_monitors(app.platform().screen, app.platform().pointer));
}

std::expected<OrderedJson, std::string> support_set_monitor(App& app, std::string_view window,
                                                            std::uint64_t index) {
    if (!from_main(window)) return Error("forbidden");
    return as_json(select_support_monitor(app, index));
}

std::expected<void, std::string> support_input(App& app, std::string_view window,
                                               const remote_screen::InputPacket& packet) {
    if (!from_main(window)) return Error("forbidden");
    support_input(app, packet);
    return {};
}

std::expected<void, std::string> support_clipboard(App& app, std::string_view window, std::string_view text) {
    if (!from_main(window)) return Error("forbidden");
    const SupportState& state = app.state<SupportState>();
    if (!state.active || !state.clip_allowed) return Error("clipboard_not_allowed");
    return remote_screen::write_remote_clipboard(app, text);
}

std::expected<Bytes, std::string> capture_support_frame_blocking(App& app, std::uint64_t monitor_index,
                                                                 std::uint32_t max_width, bool sharp,
                                                                 bool force, bool rgba) {
    SupportState& state = app.state<SupportState>();
    if (!state.active)
        return remote_screen::bare_header(remote_screen::FrameKind::off, monitor_index, std::nullopt);
    auto frame = remote_screen::capture_frame_for_command(app.platform(), state.capture, monitor_index,
                                                          max_width, sharp, force, rgba);
    if (!frame) return Error(std::move(frame.error()));
    // No monitor: the desktop is a secure one, where nothing the helper holds may stay down.
    if (!frame->monitor) {
        state.session.with([&](std::optional<SupportSession>& session) {
            if (session) release_support_input(app, *session);
        });
    }
    return std::move(frame->bytes);
}

std::expected<Bytes, std::string> support_screen_frame(App& app, std::string_view window,
                                                       const SupportFrameArgs& args) {
    if (!from_main(window)) return Error("forbidden");
    if (!app.state<SupportState>().active)
        return remote_screen::bare_header(remote_screen::FrameKind::off, args.monitor_index, std::nullopt);
    auto job = app.runtime().run_blocking(
        [app = app.shared_from_this(), index = args.monitor_index, max_width = args.max_width,
         sharp = remote_screen::is_sharp_name(args.quality), force = args.force,
         rgba = args.pixel_format && remote_screen::is_rgba_name(*args.pixel_format)] {
            return capture_support_frame_blocking(*app, index, max_width, sharp, force, rgba);
        });
    try {
        return job.get();
    } catch (const std::future_error& error) {
        return Error("support_frame_join: " + std::string(error.what()));
    }
}

std::expected<void, std::string> support_stop(App& app, std::string_view window) {
    if (!from_main(window)) return Error("forbidden");
    end_support_session(app, false);
    return {};
}

std::expected<OrderedJson, std::string> support_hud_state(App& app, std::string_view window) {
    if (!from_hud(window)) return Error("forbidden");
    if (app.state<SupportState>().active) {
        if (auto hud = app.windows().find(std::string(HUD_WINDOW))) hud->show_without_focus();
    }
    return remote_screen::write_hud_state(snapshot_hud_state(app));
}

std::expected<OrderedJson, std::string> support_hud_action(App& app, std::string_view window,
                                                           std::string_view action) {
    if (!from_hud(window)) return Error("forbidden");
    return as_json(apply_hud_action(app, action));
}

void connect_support_commands(desktop::CommandRegistry& registry) {
    using desktop::Invocation;
    using desktop::reply_with;
    auto label = [](const Invocation& c) -> std::string_view { return c.window->label(); };
    registry.connect("support_start", [=](const Invocation& c) {
        return reply_with(support_start(c.app, label(c), c.args.get<std::string>("helperName")));
    });
    registry.connect("support_monitors",
                     [=](const Invocation& c) { return reply_with(support_monitors(c.app, label(c))); });
    registry.connect("support_set_monitor", [=](const Invocation& c) {
        return reply_with(support_set_monitor(c.app, label(c), c.args.get<std::uint64_t>("index")));
    });
    registry.connect(
        "support_input",
        [=](const Invocation& c) {
            return reply_with(
                support_input(c.app, label(c), c.args.get<remote_screen::InputPacket>("packet")));
        },
        {{"packet", desktop::record_reader<remote_screen::InputPacket>(remote_screen::read_input_packet)}});
    registry.connect("support_clipboard", [=](const Invocation& c) {
        return reply_with(support_clipboard(c.app, label(c), c.args.get<std::string>("text")));
    });
    registry.connect("support_screen_frame", [=](const Invocation& c) {
        const SupportFrameArgs args{
            .monitor_index = c.args.get<std::uint64_t>("monitorIndex"),
            .max_width = c.args.get<std::uint32_t>("maxWidth"),
            .quality = c.args.get<std::string>("quality"),
            .force = c.args.get<bool>("force"),
            .pixel_format = c.args.opt<std::string>("pixelFormat"),
        };
        return reply_with(support_screen_frame(c.app, label(c), args));
    });
    registry.connect("support_stop",
                     [=](const Invocation& c) { return reply_with(support_stop(c.app, label(c))); });
    registry.connect("support_hud_state",
                     [=](const Invocation& c) { return reply_with(support_hud_state(c.app, label(c))); });
    registry.connect("support_hud_action", [=](const Invocation& c) {
        return reply_with(support_hud_action(c.app, label(c), c.args.get<std::string>("action")));
    });
}

}  // namespace zm::remote_screen::support
