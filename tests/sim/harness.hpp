#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "platform/linux/linux_desktop.hpp"
#include "shell/app.hpp"
#include "sim/sim_commands.hpp"
#include "sim/sim_desktop.hpp"

namespace zm::sim {

struct HarnessOptions {
    std::optional<std::filesystem::path> data_dir;
    std::vector<std::string> argv{"zolmar-desktop"};
    // How the simulated desktop stands before the program starts (see docs/harness.md).
    Json desktop = Json::object();
    // "linux": the core runs on this machine's real desktop services ($DISPLAY, the Pulse
    // server, /proc) instead of the simulated ones; the shell stays simulated.
    std::string platform = "sim";
    // With the real platform, "logind" sends power actions to logind on the system bus (the
    // test's fake one), with the shutdown command recorded instead of run; else they stay
    // simulated.
    std::string power = "sim";
    // The update feed (plain http allowed on loopback) and its key; without a feed the updater
    // has no endpoint and never reaches the network.
    std::optional<std::string> update_feed;
    std::optional<std::string> update_key;
    // With the real platform, "test" shows the privacy curtain's X11 window (which the program
    // never does, as X11 cannot keep it out of captures) so that its life can be tested.
    std::string curtain = "unsupported";
};

class Harness;

// One kind of input line: {"op":"<name>", ...}. It runs on the harness's reading thread and
// answers an error text for a malformed operation.
using Operation = std::function<std::expected<void, std::string>(Harness&, const Json& op)>;

// Operations by name. Each subsystem adds its own from a file of its own (see ops_*.cpp), so
// the harness's core stays the same as ops are added.
std::map<std::string, Operation>& operations();
struct RegisterOperation {
    RegisterOperation(std::string name, Operation op) {
        operations().emplace(std::move(name), std::move(op));
    }
};

// Runs the real core on the simulated desktop, driven by JSON lines: one operation per input
// line, one line per observable effect on the output.
class Harness {
public:
    Harness(HarnessOptions options, std::ostream& out);
    ~Harness();

    // Reads operations until "quit", the end of the input or the program's own exit; returns the
    // exit code. A set-up that fails ends the process as the program would.
    int run(std::istream& in);

    App& app() { return *app_; }
    SimDesktop& desktop() { return desktop_; }
    Output& output() { return output_; }
    // Runs f on the loop thread and waits for it, as the desktop's own events arrive there.
    void on_loop(std::function<void()> f) { desktop_.loop.call(std::move(f)); }

    // Counts replies still owed, so that quitting waits for them.
    void expect_reply();
    void reply_arrived();

private:
    void error(const std::string& text);
    void wait_for_replies();

    platform::PlatformServices platform_services(const HarnessOptions& options);

    Output output_;
    SimDesktop desktop_;
    RecordingCommandRunner commands_;
    std::unique_ptr<platform::LinuxDesktop> linux_desktop_;
    std::expected<void, std::string> start_conditions_;
    std::shared_ptr<App> app_;
    std::expected<void, std::string> setup_;

    std::mutex pending_mutex_;
    std::condition_variable pending_done_;
    int pending_ = 0;
};

// Sets "power_fails" (bool) or "uptime_s" (whole seconds) on the simulated desktop; false for
// any other key or a mistyped value. Both before the start and while running.
bool apply_power_condition(SimDesktop& desktop, std::string_view key, const Json& value);

// The links among the process arguments, as the deep-link facility records them at start.
std::vector<std::string> start_links(const std::vector<std::string>& argv);

}  // namespace zm::sim
