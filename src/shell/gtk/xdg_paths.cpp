#include "shell/gtk/xdg_paths.hpp"

#include <cstdlib>

namespace zm::shell::gtk {
namespace {

std::optional<std::filesystem::path> absolute_or_none(const std::optional<std::string>& value) {
    if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

}  // namespace

std::optional<std::string> process_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

XdgDirs xdg_dirs(const EnvReader& env) {
    const auto home = absolute_or_none(env("HOME"));
    XdgDirs dirs;
    dirs.config_home = absolute_or_none(env("XDG_CONFIG_HOME"));
    if (!dirs.config_home && home) dirs.config_home = *home / ".config";
    dirs.data_home = absolute_or_none(env("XDG_DATA_HOME"));
    if (!dirs.data_home && home) dirs.data_home = *home / ".local" / "share";
    dirs.runtime_dir = absolute_or_none(env("XDG_RUNTIME_DIR"));
    return dirs;
}

Paths application_paths(const XdgDirs& dirs, const std::string& identifier) {
    Paths paths;
    if (dirs.config_home) paths.data_dir = *dirs.config_home / identifier;
    if (dirs.data_home) paths.local_data_dir = *dirs.data_home / identifier;
    return paths;
}

std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec) std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
}

}  // namespace zm::shell::gtk
