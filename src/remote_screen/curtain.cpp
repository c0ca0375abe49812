#include "remote_screen/curtain.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "desktop/main_window.hpp"
#include "remote_screen/monitors.hpp"
#include "remote_screen/screen_capture_state.hpp"
#include "remote_screen/support/local_activity.hpp"
#include "shell/app.hpp"

namespace zm::remote_screen {
namespace {

using namespace std::chrono_literals;
using Error = std::unexpected<std::string>;
using StartReport = std::expected<void, std::string>;

constexpr auto START_WAIT = 2s;
constexpr auto ROUND = 20ms;
// Right after the curtain appears the pointer may still be settling; its moves are not the user.
constexpr auto LOOK_AWAY_AFTER_SHOW = 250ms;
constexpr std::uint32_t BACKGROUND = 0x08060A;
constexpr std::uint32_t TEXT_COLOUR = 0xEAD8C8;
constexpr std::uint16_t VK_CONTROL = 0x11, VK_MENU = 0x12, VK_ESCAPE = 0x1B;

// Ends the curtain of `generation` if it is still the current one: the flag falls, the record is
// cleared and the generation moves on, so that a later curtain is never touched. False when a
// stop or a newer curtain got there first.
bool end_if_current(App& app, std::uint64_t generation) {
    CurtainFlags& flags = app.state<ScreenCaptureState>().curtain;
    std::lock_guard lock(flags.changes);
    if (flags.generation != generation) return false;
    flags.running = false;
    ++flags.generation;
    support::clear_local_activity(app);
    return true;
}

// Why the curtain of `generation` should end now, if it should.
std::optional<std::string_view> end_reason(App& app, std::uint64_t generation,
                                           platform::Clock::MonotonicTime shown_at) {
    const CurtainFlags& flags = app.state<ScreenCaptureState>().curtain;
    const auto& platform = app.platform();
    if (!flags.running || flags.generation != generation) return "remote";
    if (ctrl_alt_esc_pressed(platform.keys)) return "ctrl_alt_esc";
    if (!platform.screen.input_desktop_is_default()) return "desktop_locked";
    const auto now = app.clock().monotonic_now();
    if (now - shown_at < LOOK_AWAY_AFTER_SHOW) return std::nullopt;
    if (support::local_mouse_moved(app)) return "local_mouse";
    return std::nullopt;
}

void curtain_thread(const std::shared_ptr<App>& app, std::uint64_t generation,
                    const std::shared_ptr<std::promise<StartReport>>& report) {
    const auto& platform = app->platform();
    auto window = platform.curtain.create(curtain_look(virtual_screen_rect(platform.pointer)));
    if (!window) {
        end_if_current(*app, generation);
        report->set_value(Error("curtain_window_failed: " + window.error()));
        return;
    }
    if (!(*window)->exclude_from_capture()) {
        window->reset();
        end_if_current(*app, generation);
        report->set_value(Error("curtain_unsupported"));
        return;
    }
    // A start that gave up waiting has already moved the generation on: this window is late and
    // is taken away unseen.
    if (app->state<ScreenCaptureState>().curtain.generation != generation) {
        report->set_value(Error("curtain_timeout"));
        return;
    }
    (*window)->show();
    // Taken before the start returns, so that time the caller lets pass afterwards counts from the show.
    const auto shown_at = app->clock().monotonic_now();
    report->set_value({});
    std::optional<std::string_view> reason;
    while (!reason) {
        (*window)->pump();
        reason = end_reason(*app, generation, shown_at);
        if (!reason) std::this_thread::sleep_for(ROUND);
    }
    // Marked off before the window goes, so that a start meanwhile raises a new curtain rather
    // than answering for this one.
    const bool ended_here = *reason != "remote" && end_if_current(*app, generation);
    window->reset();
    if (!ended_here) return;
    desktop::dispatch_main_event(*app, "zm-remote-curtain",
                                 OrderedJson{{"active", false}, {"reason", *reason}});
}

}  // namespace

platform::CurtainLook curtain_look(const platform::DesktopRect& desk) {
    const std::int32_t w = desk.width;
    const std::int32_t m = desk.height / 2;
    platform::CurtainLook look;
    look.area = {desk.left, desk.top, std::max(desk.width, 320), std::max(desk.height, 240)};
    look.text_area = {40, m < 69 ? 20 : m - 48, w < 401 ? 360 : w - 40, m < 81 ? 160 : m + 80};
    look.notice = std::string(CURTAIN_NOTICE);
    look.background = BACKGROUND;
    look.text_colour = TEXT_COLOUR;
    return look;
}

std::expected<void, std::string> start_privacy_curtain(App& app) {
    CurtainFlags& flags = app.state<ScreenCaptureState>().curtain;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(flags.changes);
        if (flags.running) return {};
        flags.running = true;
        generation = ++flags.generation;
        // Armed under this lock, so that a stop in between cannot leave tracking on with no
        // curtain. Arming takes the record's lock and reads the pointer on its display connection;
        // nothing holding either of those ever takes this lock, so the order cannot turn round.
        support::arm_local_activity(app);
    }
    auto report = std::make_shared<std::promise<StartReport>>();
    std::future<StartReport> started = report->get_future();
    std::thread([app = app.shared_from_this(), generation, report] {
        curtain_thread(app, generation, report);
    }).detach();
    if (started.wait_for(START_WAIT) == std::future_status::ready) return started.get();
    // Nothing is up: the next start must really start one, and the late window finds itself stale.
    end_if_current(app, generation);
    return Error("curtain_timeout");
}

void stop_privacy_curtain(App& app) {
    CurtainFlags& flags = app.state<ScreenCaptureState>().curtain;
    std::lock_guard lock(flags.changes);
    flags.running = false;
    ++flags.generation;
    support::clear_local_activity(app);
}

bool ctrl_alt_esc_pressed(const platform::KeyState& keys) {
    return keys.is_down(VK_CONTROL) && keys.is_down(VK_MENU) && keys.is_down(VK_ESCAPE);
}

}  // namespace zm::remote_screen
