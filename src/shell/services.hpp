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
};

}  // namespace zm::shell
