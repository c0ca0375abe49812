#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "desktop/commands.hpp"
#include "shell/app.hpp"
#include "sim/sim_desktop.hpp"

namespace zm::sim {

// Delivers a page call on the loop thread as a web view would, first simulating the calling
// window when none of that label exists (a page can only call from a window).
void deliver_page_call(App& app, shell::Call call);

// The core on a simulated desktop, for unit tests that call commands as a page would.
class TestApp {
public:
    explicit TestApp(std::shared_ptr<const desktop::CommandRegistry> commands = nullptr, shell::Paths paths = {},
                     Output* output = nullptr);
    ~TestApp();

    std::future<shell::Outcome> call(std::string command, shell::Payload payload, std::string window = "main",
                                     shell::PageOrigin origin = shell::PageOrigin::local_page());
    // Waits a bounded time; a call that never replies fails with "no reply".
    shell::Outcome call_now(std::string command, shell::Payload payload, std::string window = "main",
                            shell::PageOrigin origin = shell::PageOrigin::local_page());

    SimDesktop desktop;
    std::shared_ptr<App> app;
};

}  // namespace zm::sim
