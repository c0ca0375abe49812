#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace zm::files {

// Replaces the file whole or leaves the old one untouched: writes "<name>.tmp" beside it,
// flushes and fsyncs it, renames it over the target and fsyncs the folder, so a power loss
// right after the call keeps either the old or the new content. The error is
// "<step>: <system text>".
std::expected<void, std::string> write_atomic(const std::filesystem::path& path,
                                              std::span<const std::uint8_t> bytes);
std::expected<void, std::string> write_atomic(const std::filesystem::path& path, std::string_view text);

// Whole file as bytes in a string; the error is the system text.
std::expected<std::string, std::string> read_all(const std::filesystem::path& path);

}  // namespace zm::files
