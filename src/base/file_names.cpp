#include "base/file_names.hpp"

#include <algorithm>
#include <system_error>

#include "base/utf8.hpp"

namespace zm::files {
namespace {

// Past this many numbered names something other than ordinary use fills the folder.
constexpr unsigned MAX_NUMBER = 9999;

bool is_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// At most `bytes` of the text, backing off to the start of a character the cut would split.
// Stray continuation bytes are no part of a character: the cut falls among them as it comes.
std::string_view clip_bytes(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t start = bytes;
    while (start > 0 && bytes - start < 3 && is_continuation(text[start])) --start;
    if (start < bytes && start + utf8::well_formed_length(text, start) > bytes) return text.substr(0, start);
    return text.substr(0, bytes);
}

// `stem` + `tail`, the stem shortened so that the whole fits in a file name. A tail too long to
// leave any stem is not treated as an extension: the name is then cut as one piece.
std::string fitted(std::string_view stem, std::string_view number, std::string_view extension) {
    const std::size_t tail = number.size() + extension.size();
    if (tail >= MAX_FILE_NAME_BYTES / 2) {
        const std::string whole = std::string(stem) + std::string(extension);
        return std::string(clip_bytes(whole, MAX_FILE_NAME_BYTES - number.size())) + std::string(number);
    }
    return std::string(clip_bytes(stem, MAX_FILE_NAME_BYTES - tail)) + std::string(number) +
           std::string(extension);
}

std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

std::string clean_file_name(std::string_view offered) {
    if (const auto slash = offered.find_last_of("/\\"); slash != std::string_view::npos)
        offered.remove_prefix(slash + 1);
    // Removed before the dots are looked at, so that none can shield a leading dot.
    std::string name =
        utf8::erase_if(offered, [](char32_t c) { return utf8::is_control(c) || utf8::is_format(c); });
    name.erase(0, std::min(name.find_first_not_of('.'), name.size()));
    if (name.empty()) return "download";
    const auto [stem, extension] = split_extension(name);
    return fitted(stem, {}, extension);
}

std::string numbered_file_name(std::string_view name, std::uint64_t n) {
    const auto [stem, extension] = split_extension(name);
    return fitted(stem, " (" + std::to_string(n) + ")", extension);
}

std::expected<std::filesystem::path, std::string> free_file_path(
    const std::filesystem::path& folder, std::string_view name,
    const std::function<bool(const std::filesystem::path&)>& taken) {
    for (unsigned n = 0; n <= MAX_NUMBER; ++n) {
        const auto candidate = folder / (n == 0 ? std::string(name) : numbered_file_name(name, n));
        std::error_code ec;
        const auto type = std::filesystem::symlink_status(candidate, ec).type();
        // Only a name that is surely absent is free; any other failure would repeat for every
        // number.
        if (type == std::filesystem::file_type::not_found) {
            if (!(taken && taken(candidate))) return candidate;
        } else if (ec) {
            return std::unexpected(ec.message());
        }
    }
    return std::unexpected("no free name for " + std::string(name));
}

}  // namespace zm::files
