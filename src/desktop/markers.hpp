#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "shell/app.hpp"

namespace zm::desktop {

// One-time decisions, kept as files holding "1" in the application data folder.
inline constexpr std::string_view UPDATED_HIDDEN_MARKER = "updated-hidden";
inline constexpr std::string_view AUTOSTART_MARKER = "autostart-set";
inline constexpr std::string_view TRAY_TOLD_MARKER = "tray-told";

// True when the file's metadata can be read.
bool file_present(const std::filesystem::path& path);
// Creates the folder with its parents (a failure there shows in the write) and writes the file
// whole; answers whether the write worked.
bool write_in_folder(const std::filesystem::path& dir, std::string_view name,
                     std::span<const std::uint8_t> bytes);
// Writes the marker's content, "1".
bool write_marker(const std::filesystem::path& dir, std::string_view name);

// True when "updated-hidden" existed and was younger than the maximum age in whole seconds (a
// modification time in the future counts as not young). The marker is deleted in every case in
// which the data folder resolves.
bool take_updated_hidden_marker(App& app, std::uint64_t max_age_seconds);

}  // namespace zm::desktop
