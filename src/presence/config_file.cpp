#include "presence/config_file.hpp"

#include <system_error>

#include "base/files.hpp"
#include "presence/presence_state.hpp"
#include "shell/app.hpp"

namespace zm::presence {

std::optional<std::filesystem::path> presence_config_path(const App& app) {
    const auto& dir = app.paths().data_dir;
    if (!dir) return std::nullopt;
    return *dir / CONFIG_FILE_NAME;
}

std::expected<PresenceConfig, std::string> parse_presence_config_file(std::string_view text) {
    const auto json = parse_json_strict(text);
    if (!json) return std::unexpected(json.error());
    auto config = read_presence_config(*json);
    if (!config) return std::unexpected(config.error());
    return normalize_presence_config(*config);
}

void save_presence_config(const std::filesystem::path& path, PresenceState& state) {
    std::lock_guard lock(state.save_mutex);
    // Read under the save lock: a save that waited behind another still writes what is newest.
    const std::string text = dump(to_json(state.config.get()));
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    (void)files::write_atomic(path, text);
}

void save_presence_config(App& app) {
    if (const auto path = presence_config_path(app)) save_presence_config(*path, app.state<PresenceState>());
}

void load_presence_config_at_startup(App& app) {
    const auto path = presence_config_path(app);
    if (!path) return;
    const auto text = files::read_all(*path);
    if (!text) return;
    if (auto config = parse_presence_config_file(*text))
        app.state<PresenceState>().config.set(std::move(*config));
}

}  // namespace zm::presence
