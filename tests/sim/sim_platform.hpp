#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "platform/input.hpp"
#include "platform/key_state.hpp"
#include "platform/keyboard_layout.hpp"
#include "platform/pointer.hpp"
#include "platform/power.hpp"
#include "platform/program_starter.hpp"
#include "sim/output.hpp"

namespace zm::sim {

// The simulated desktop's input side: what is held, where the pointer is, what was injected.
// Each keeps what it was asked for tests to read and reports effects as output lines.

class SimPointer final : public platform::Pointer {
public:
    std::optional<platform::Point> position() const override;
    platform::DesktopRect virtual_desktop() const override;

    // nullopt makes the position unreadable.
    void set_position(std::optional<platform::Point> point);
    void set_virtual_desktop(platform::DesktopRect rect);
    // Follows an injected move as the desktop would.
    void apply(const platform::MouseInput& move);
    // Runs `f` once, right after the next reading of the position and before it is returned, so
    // a test can act between a caller's reading and its use.
    void on_next_read(std::function<void()> f);

private:
    mutable std::mutex mutex_;
    mutable std::function<void()> on_next_read_;
    std::optional<platform::Point> position_ = platform::Point{960, 540};
    platform::DesktopRect desktop_{0, 0, 1920, 1080};
};

// Keys the user holds down; injected input does not change them.
class SimKeyState final : public platform::KeyState {
public:
    bool is_down(std::uint16_t virtual_key) const override;
    void set_held(std::set<std::uint16_t> keys);
    // Runs as each key is looked at, before the answer, on the looking thread.
    void on_read(std::function<void(std::uint16_t)> observer);

private:
    mutable std::mutex mutex_;
    std::set<std::uint16_t> held_;
    std::function<void(std::uint16_t)> on_read_;
};

// A US layout.
class SimKeyboardLayout final : public platform::KeyboardLayout {
public:
    std::uint16_t scan_code(std::uint16_t virtual_key) const override;
    std::uint16_t key_for_unit(char16_t unit) const override;
};

class SimInputSink final : public platform::InputSink {
public:
    SimInputSink(Output* output, SimPointer& pointer) : output_(output), pointer_(pointer) {}
    std::size_t send_input(std::span<const platform::InputRecord> batch) override;

    std::vector<std::vector<platform::InputRecord>> batches() const;
    void clear();
    // The desktop inserts at most this many records of each batch from now on (nullopt: all).
    void accept_at_most(std::optional<std::size_t> count);
    // Runs `f` once, inside the next send, after the desktop took its records, so a test can look
    // while the sender has not returned yet.
    void on_next_send(std::function<void()> f);

private:
    Output* output_;
    SimPointer& pointer_;
    mutable std::mutex mutex_;
    std::vector<std::vector<platform::InputRecord>> batches_;
    std::optional<std::size_t> accept_;
    std::function<void()> on_next_send_;
};

// Records what it is asked and never touches the machine.
class SimPower final : public platform::Power {
public:
    explicit SimPower(Output* output) : output_(output) {}
    bool lock_session() override { return record("lock", "lock_session"); }
    bool suspend() override { return record("suspend", "suspend"); }
    bool displays_off() override { return record("displays_off", "displays_off"); }
    bool shutdown_now() override { return record("shutdown", "shutdown_now"); }
    bool restart_now() override { return record("restart", "restart_now"); }
    // Tells "nothing pending" from a cancel that failed.
    platform::ShutdownCancel cancel_shutdown() override;
    bool schedule_shutdown(std::uint64_t seconds, const std::string& message) override;
    std::string_view cancel_command() const override { return "shutdown -c"; }
    std::chrono::milliseconds uptime() const override { return uptime_.load(); }

    // "lock", "suspend", "displays_off", "shutdown", "restart", "cancel" or "schedule <seconds>",
    // in the order asked.
    std::vector<std::string> calls() const;
    void set_uptime(std::chrono::milliseconds uptime) { uptime_ = uptime; }
    // Every action fails from now on (or works again).
    void set_failing(bool failing);
    // Only these actions fail from now on, named by their first word in calls().
    void fail_only(std::set<std::string> actions);

private:
    bool record(std::string call, const char* op, const OrderedJson& details = OrderedJson::object());

    Output* output_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::atomic<std::chrono::milliseconds> uptime_{std::chrono::hours(5)};
    bool all_failing_ = false;
    std::set<std::string> failing_;
    bool pending_ = false;  // a scheduled shutdown is waiting
};

// Records each program it is asked to start, with the file's content and mode, and removes the
// file's private folder instead of running it.
class SimProgramStarter final : public platform::ProgramStarter {
public:
    struct Started {
        std::vector<std::string> argv;
        std::string content;
        std::filesystem::perms permissions;
    };

    explicit SimProgramStarter(Output* output) : output_(output) {}
    std::expected<void, std::string> start(const std::filesystem::path& program,
                                           const std::vector<std::string>& args) override;
    // The file must be there and executable; a refusal set by `refuse_check_with` comes first.
    std::expected<void, std::string> check(const std::filesystem::path& program) override;

    std::vector<Started> started() const;
    // Makes starting fail with this text (empty: succeed again).
    void fail_with(std::string error);
    // Makes the check before starting fail with this text (empty: check the file again).
    void refuse_check_with(std::string error);
    // How many checks were asked for.
    std::size_t checks() const;
    // Runs at each start, before the start's outcome: what the program still runs then.
    void on_start(std::function<void()> observer);

private:
    Output* output_;
    mutable std::mutex mutex_;
    std::function<void()> on_start_;
    std::vector<Started> started_;
    std::string failure_;
    std::string check_failure_;
    std::size_t checks_ = 0;
};

}  // namespace zm::sim
