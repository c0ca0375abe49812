#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/power.hpp"
#include "remote/records.hpp"
#include "remote/remote_state.hpp"

namespace zm {
class App;
}

namespace zm::remote {

inline constexpr std::string_view CONFIG_FILE_NAME = "pc-remote.json";
// Unreadable settings files moved aside are kept, this many of the newest.
inline constexpr std::size_t KEPT_UNREADABLE_FILES = 3;

// Writes the settings whole as indented JSON: to a temporary file of a unique name, flushed to
// disk, then renamed over "pc-remote.json" (retried a few times; when that keeps failing the
// temporary file becomes "pc-remote.json.tmp") and the folder flushed, because this
// program may power the machine down right after a save. Errors begin "create_dir_all: ",
// "write tmp: ", "rename failed: " or "sync folder: ".
std::expected<void, std::string> save_remote_config_file(const std::filesystem::path& folder,
                                                         const PersistedConfig& config);

// The save of every change, called with the settings lock held. Does nothing before the
// start-up load has found the folder; an unreadable file found then is moved aside first, and
// when that fails nothing is written, so the user's file is never overwritten unseen. Errors
// are dropped: the settings in memory stay as set.
void save_remote_config(RemoteSettings& settings, const platform::Clock& clock);

// Renames "pc-remote.json" to "pc-remote.json.bad-<epoch seconds>" and removes all but the
// newest KEPT_UNREADABLE_FILES such files. A file that is gone already is no error.
std::expected<void, std::string> keep_unreadable_file(const std::filesystem::path& folder,
                                                      std::int64_t epoch_seconds);

// The settings read from the folder, cleaned, with a pending shutdown timer restored or
// dropped; the file is saved when it was missing or its timer was dropped.
struct LoadedConfig {
    PersistedConfig config;   // decks always present
    bool unreadable = false;  // a file was there but could not be read: defaults in memory
};
LoadedConfig load_remote_config(const std::filesystem::path& folder, const platform::Clock& clock,
                                platform::Power& power);

// Once at start-up: loads "pc-remote.json" from the data folder into the PC Remote state.
// Starts nothing; never fails towards the caller.
void load_remote_config_at_startup(App& app);

}  // namespace zm::remote
