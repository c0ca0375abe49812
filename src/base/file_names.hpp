#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zm::files {

// A name offered by someone else made safe to save under: no folder parts, no leading dots (no
// hidden file, never "." or ".."), no control characters; "download" when nothing is left.
std::string clean_file_name(std::string_view offered);

// "name (n).ext": the number goes before the last extension, as people expect to see it.
std::string numbered_file_name(std::string_view name, unsigned n);

// The first of "name.ext", "name (1).ext", "name (2).ext", ... in `folder` that is free: no
// entry of that name (a dangling link counts as one) and not `taken` by the caller.
std::filesystem::path free_file_path(const std::filesystem::path& folder, std::string_view name,
                                     const std::function<bool(const std::filesystem::path&)>& taken = {});

}  // namespace zm::files
