#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zm::files {

// The longest file name the file systems we write to take, in bytes.
inline constexpr std::size_t MAX_FILE_NAME_BYTES = 255;

// A name offered by someone else made safe to save under: no folder parts, no leading dots (no
// hidden file, never "." or ".."), no control characters and no format characters, which could
// hide or reorder what it says (utf8::is_control, utf8::is_format; bytes that are not UTF-8 stay
// as they are), at most MAX_FILE_NAME_BYTES (the stem is shortened, never a character cut in
// two); "download" when nothing is left.
std::string clean_file_name(std::string_view offered);

// "name (n).ext": the number goes before the last extension, as people expect to see it. The
// stem is shortened when the whole would not fit in MAX_FILE_NAME_BYTES.
std::string numbered_file_name(std::string_view name, std::uint64_t n);

// The first of "name.ext", "name (1).ext", "name (2).ext", ... in `folder` that is free: no
// entry of that name (a dangling link counts as one) and not `taken` by the caller. The error
// is the system's text when a name cannot be looked up at all (too long, or in a folder that
// cannot be searched), or says so when every numbered name up to a bound is taken.
std::expected<std::filesystem::path, std::string> free_file_path(
    const std::filesystem::path& folder, std::string_view name,
    const std::function<bool(const std::filesystem::path&)>& taken = {});

}  // namespace zm::files
