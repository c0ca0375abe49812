#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "presence/presence_state.hpp"
#include "presence/settings.hpp"

namespace zm {
class App;
}

namespace zm::presence {

inline constexpr std::string_view CONFIG_FILE_NAME = "presence.json";

// "presence.json" in the data folder; none when the shell has no data folder.
std::optional<std::filesystem::path> presence_config_path(const App& app);

// The file's settings, read strictly (a repeated key, a null or a rule without its label make
// the whole file unreadable) and normalised.
std::expected<PresenceConfig, std::string> parse_presence_config_file(std::string_view text);

// Writes the newest settings held in the state, whole: saves are serialised and each replaces
// the file by a synced rename, so overlapping saves or a crash never leave a mixed or cut file.
// Failures are dropped; the settings in memory stay as they are.
void save_presence_config(const std::filesystem::path& path, PresenceState& state);
void save_presence_config(App& app);

// Once at start-up: a readable "presence.json" replaces the default settings; a missing,
// unreadable or invalid one leaves them. The file is never written here.
void load_presence_config_at_startup(App& app);

}  // namespace zm::presence
