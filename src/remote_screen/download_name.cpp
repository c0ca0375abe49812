#include "remote_screen/download_name.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "base/file_names.hpp"
#include "base/utf8.hpp"

namespace zm::remote_screen {
namespace {

constexpr std::size_t MAX_NAME_CHARS = 120;
constexpr std::size_t MAX_EXTENSION_CHARS = 24;
constexpr std::u32string_view RESERVED = U"\"*/:<>?\\|";
constexpr std::array<std::u32string_view, 22> DEVICE_NAMES = {
    U"con",  U"prn",  U"aux",  U"nul",  U"com1", U"com2", U"com3", U"com4", U"com5", U"com6", U"com7",
    U"com8", U"com9", U"lpt1", U"lpt2", U"lpt3", U"lpt4", U"lpt5", U"lpt6", U"lpt7", U"lpt8", U"lpt9",
};

bool is_dot_or_blank(char32_t c) {
    return c == U'.' || utf8::is_white_space(c);
}

// A name never starts with a dot (it would be a hidden file) nor with white space, which would
// otherwise shield the dots behind it, and never ends with either.
void drop_outer_dots_and_blanks(std::u32string& text) {
    while (!text.empty() && is_dot_or_blank(text.back())) text.pop_back();
    text.erase(text.begin(), std::ranges::find_if_not(text, is_dot_or_blank));
}

bool is_device_name(std::u32string_view stem) {
    std::u32string lower(stem);
    for (char32_t& c : lower)
        if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
    return std::ranges::find(DEVICE_NAMES, lower) != DEVICE_NAMES.end();
}

std::size_t utf8_size(std::u32string_view text) {
    return utf8::encode(text).size();
}

// The stem cut to `max_chars` characters and to `max_bytes` bytes of UTF-8.
bool cut_stem(std::u32string& stem, std::size_t max_chars, std::size_t max_bytes) {
    const std::size_t before = stem.size();
    if (stem.size() > max_chars) stem.resize(max_chars);
    std::size_t bytes = utf8_size(stem);
    while (bytes > max_bytes) {
        bytes -= utf8_size(std::u32string_view(&stem.back(), 1));
        stem.pop_back();
    }
    return stem.size() != before;
}

// One round of the device-name and length rules, on a name that neither starts nor ends with a
// dot or a blank.
std::u32string fit_name(const std::u32string& name) {
    const auto dot = name.rfind(U'.');
    const bool has_extension = dot != std::u32string::npos && dot != 0;
    std::u32string stem = has_extension ? name.substr(0, dot) : name;
    std::u32string extension = has_extension ? name.substr(dot) : std::u32string();
    if (is_device_name(stem)) stem.insert(0, 1, U'_');
    if (extension.size() > MAX_EXTENSION_CHARS) extension.resize(MAX_EXTENSION_CHARS);
    const std::size_t max_chars = std::max<std::size_t>(1, MAX_NAME_CHARS - extension.size());
    // The stem keeps at least its first character, which is neither a dot nor a blank.
    if (cut_stem(stem, max_chars, files::MAX_FILE_NAME_BYTES - utf8_size(extension)))
        drop_outer_dots_and_blanks(stem);
    std::u32string fitted = stem + extension;
    drop_outer_dots_and_blanks(fitted);
    return fitted;
}

}  // namespace

std::string sanitize_download_name(std::string_view name) {
    std::u32string text = utf8::decode(name);
    for (char32_t& c : text)
        if (utf8::is_control(c) || RESERVED.find(c) != std::u32string_view::npos) c = U'_';
    return utf8::encode(text);
}

std::string final_download_name(std::string_view offered) {
    const std::string valid = utf8::make_valid(offered);
    std::string_view last = valid;
    if (const auto slash = last.find_last_of("/\\"); slash != std::string_view::npos)
        last.remove_prefix(slash + 1);
    // Removed before the dots and blanks are looked at, so that none can shield a leading dot.
    std::u32string name = utf8::decode(sanitize_download_name(utf8::erase_if(last, utf8::is_format)));
    drop_outer_dots_and_blanks(name);
    if (name.empty()) return "file.bin";
    // A cut can end the extension on a blank, leave a device name bare, or take the whole
    // extension so that the last dot moves: the rules run again on what they left until they
    // change nothing, so that the saved name is one they would keep as it is.
    for (std::u32string fitted = fit_name(name); fitted != name; fitted = fit_name(name))
        name = std::move(fitted);
    return utf8::encode(name);
}

}  // namespace zm::remote_screen
