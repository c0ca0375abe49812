#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "shell/services.hpp"

namespace zm::shell::gtk {

// Reads one environment variable; nullopt when unset.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_env(const char* name);

// The base folders of the XDG Base Directory rules. A relative value counts as unset, as the
// rules ask; without HOME there is no default and the folder does not resolve.
struct XdgDirs {
    std::optional<std::filesystem::path> config_home;  // $XDG_CONFIG_HOME or ~/.config
    std::optional<std::filesystem::path> data_home;    // $XDG_DATA_HOME or ~/.local/share
    std::optional<std::filesystem::path> runtime_dir;  // $XDG_RUNTIME_DIR, no default
};
XdgDirs xdg_dirs(const EnvReader& env = process_env);

// The data folder (settings, markers) and the local data folder (icons): each base folder
// joined with the application identifier.
Paths application_paths(const XdgDirs& dirs, const std::string& identifier);

// Creates the folder (and its parents) and makes it reachable by its owner only, an existing
// one included: the web view keeps sign-in cookies there.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder);

}  // namespace zm::shell::gtk
