#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/event_loop.hpp"
#include "shell/facilities.hpp"
#include "shell/notifier.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace zm::shell {

// The application's folders; either may fail to resolve.
struct Paths {
    std::optional<std::filesystem::path> data_dir;        // settings and markers
    std::optional<std::filesystem::path> local_data_dir;  // machine-local files such as icons
};

// What the updater takes from its surroundings beyond the application's own settings: tests
// point it at a feed and key of their own, and a test build trusts the suite's certificate.
struct UpdaterEnvironment {
    std::optional<std::vector<std::string>> endpoints;  // in place of the configured feed
    std::optional<std::string> public_key;              // in place of the configured key
    bool allow_loopback_http = false;                   // plain http to 127.0.0.1 besides https
    std::optional<std::string> trusted_certificate;     // a PEM file trusted for the hosts below
    std::vector<std::string> trusted_hosts;
};

// What a backend hands the portable core: the loop, the window system and the facilities.
struct ShellServices {
    EventLoop& loop;
    ShellControl& control;
    WindowBackend& window_backend;
    Tray& tray;
    Autostart& autostart;
    DeepLinks& deep_links;
    SingleInstance& single_instance;
    Opener& opener;
    WindowStateStore& window_state;
    Notifier& notifier;
    Paths paths;
    std::vector<std::string> args;  // the process arguments, program path first
    UpdaterEnvironment updater{};
};

}  // namespace zm::shell
