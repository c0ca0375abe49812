#include "platform/linux/xdg_folders.hpp"

#include <cstdlib>
#include <string>

#include "base/files.hpp"

namespace zm::platform::linux_xdg {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view HOME_PREFIX = "$HOME";

std::string_view skip_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

// The path one line assigns to `key`, if it is such a line and its value is valid.
std::optional<fs::path> parse_line(std::string_view line, std::string_view key, const fs::path& home) {
    line = skip_blanks(line);
    if (!line.starts_with(key)) return std::nullopt;
    line = skip_blanks(line.substr(key.size()));
    if (!line.starts_with('=')) return std::nullopt;
    line = skip_blanks(line.substr(1));
    if (!line.starts_with('"')) return std::nullopt;
    line.remove_prefix(1);

    bool under_home = false;
    if (line.starts_with(HOME_PREFIX)) {
        line.remove_prefix(HOME_PREFIX.size());
        if (!line.starts_with('/') && !line.starts_with('"')) return std::nullopt;
        under_home = true;
    } else if (!line.starts_with('/')) {
        return std::nullopt;
    }
    std::string value;
    for (std::size_t i = 0;; ++i) {
        if (i == line.size()) return std::nullopt;  // no closing quote
        if (line[i] == '"') break;
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        value += line[i];
    }
    if (!under_home) return fs::path(value);
    const std::string_view relative = std::string_view(value).substr(value.starts_with('/') ? 1 : 0);
    return relative.empty() ? home : home / relative;
}

}  // namespace

std::optional<fs::path> user_dir_from(std::string_view text, std::string_view key, const fs::path& home) {
    std::optional<fs::path> found;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (auto path = parse_line(line, key, home)) found = std::move(path);
    }
    return found;
}

std::optional<fs::path> XdgFolders::downloads() const {
    const char* home_value = std::getenv("HOME");
    if (!home_value || home_value[0] != '/') return std::nullopt;
    const fs::path home = home_value;
    const char* config_value = std::getenv("XDG_CONFIG_HOME");
    const fs::path config =
        config_value && config_value[0] == '/' ? fs::path(config_value) : home / ".config";
    if (const auto text = files::read_all(config / "user-dirs.dirs")) {
        if (auto folder = user_dir_from(*text, "XDG_DOWNLOAD_DIR", home)) return folder;
    }
    return home / "Downloads";
}

}  // namespace zm::platform::linux_xdg
