#include "remote_screen/support/support_input.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "remote_screen/screen_input.hpp"
#include "remote_screen/support/hud_window.hpp"
#include "remote_screen/support/session.hpp"
#include "remote_screen/support/support_state.hpp"
#include "shell/app.hpp"

namespace zm::remote_screen::support {
namespace {

using Clock = platform::Clock;
using remote_screen::MappedPoint;
using remote_screen::ScreenInjector;

// The HUD and a margin around it, in desktop pixels; x and y run up to, not including, the ends.
struct Area {
    std::int64_t left, top, right, bottom;
    bool holds(std::int32_t x, std::int32_t y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }
};

std::optional<Area> hud_area(const shell::Window* hud) {
    const auto rect = hud ? hud->outer_rect() : std::nullopt;
    if (!rect) return std::nullopt;
    const std::int64_t left = rect->position.x, top = rect->position.y;
    return Area{left - HUD_MARGIN_PX, top - HUD_MARGIN_PX, left + rect->size.width + HUD_MARGIN_PX,
                top + rect->size.height + HUD_MARGIN_PX};
}

bool is_pointer_packet(std::string_view t) {
    return t == "move" || t == "down" || t == "up" || t == "wheel";
}

// Takes one token, after adding what the time since the last refill earned; false when none is left.
bool take_token(SupportSession& session, Clock::MonotonicTime now) {
    const double elapsed = std::chrono::duration<double>(now - session.last_refill).count();
    session.last_refill = now;
    session.input_tokens =
        std::min(session.input_tokens + elapsed * INPUT_TOKENS_PER_SECOND, INPUT_TOKEN_CAPACITY);
    if (session.input_tokens < 1.0) return false;
    session.input_tokens -= 1.0;
    return true;
}

enum class Outcome { done, push };

Outcome pointer_packet(App& app, ScreenInjector& injector, SupportSession& session,
                       const remote_screen::InputPacket& packet, Clock::MonotonicTime now,
                       const std::optional<Area>& hud) {
    bool ends_pause = false;
    if (session.pause_until) {
        if (now < *session.pause_until) return Outcome::done;
        session.pause_until.reset();
        ends_pause = true;
    }
    // The local user moved the mouse away from where the helper left it: the helper waits.
    if (const auto cursor = app.platform().pointer.position(); cursor && session.has_last_point) {
        if (std::llabs(static_cast<std::int64_t>(cursor->x) - session.last_point_x) > TAKEOVER_PX ||
            std::llabs(static_cast<std::int64_t>(cursor->y) - session.last_point_y) > TAKEOVER_PX) {
            session.pause_until = now + TAKEOVER_PAUSE;
            session.has_last_point = false;
            release_support_input(app, session);
            return Outcome::push;
        }
    }
    // The first pointer packet after a pause only ends it.
    if (ends_pause) return Outcome::push;
    const auto mapped = map_helper_point(app, session, packet.x, packet.y);
    if (!mapped) return Outcome::done;
    const MappedPoint at = *mapped;
    if (hud && hud->holds(at.px, at.py)) return Outcome::done;
    session.has_last_point = true;
    session.last_point_x = at.px;
    session.last_point_y = at.py;
    if (packet.t == "move") {
        injector.mouse_move(at.ax, at.ay);
    } else if (packet.t == "wheel") {
        injector.mouse_wheel(at.ax, at.ay, packet.dx, packet.dy);
    } else if (packet.b < 3) {
        const auto bit = static_cast<std::uint8_t>(1u << packet.b);
        const bool down = packet.t == "down";
        session.held_buttons = down ? session.held_buttons | bit : session.held_buttons & ~bit;
        injector.mouse_button(at.ax, at.ay, packet.b, down);
    }
    return Outcome::done;
}

}  // namespace

void support_input(App& app, const remote_screen::InputPacket& packet) {
    SupportState& state = app.state<SupportState>();
    if (!state.active || !state.armed) return;
    const auto hud = app.windows().find(std::string(HUD_WINDOW));
    const bool pointer = is_pointer_packet(packet.t);
    const std::optional<Area> area = pointer ? hud_area(hud.get()) : std::nullopt;
    // Keys and text go wherever the keyboard focus is: never while that is the HUD.
    if (!pointer && hud && hud->is_focused()) return;
    ScreenInjector injector = remote_screen::screen_injector_for(app);
    const Outcome outcome = state.session.with([&](std::optional<SupportSession>& session) {
        if (!session) return Outcome::done;
        const auto now = app.clock().monotonic_now();
        if (!take_token(*session, now)) return Outcome::done;
        if (packet.t == "key") {
            remote_screen::inject_key_packet(injector, session->held_keys, packet);
        } else if (packet.t == "text") {
            if (const std::string text = remote_screen::normalize_support_text(packet.text); !text.empty())
                injector.text(text);
        } else if (packet.t == "releaseAll") {
            release_support_input(app, *session);
        } else if (pointer) {
            return pointer_packet(app, injector, *session, packet, now, area);
        }
        return Outcome::done;
    });
    if (outcome == Outcome::push) push_hud_state(app);
}

}  // namespace zm::remote_screen::support
