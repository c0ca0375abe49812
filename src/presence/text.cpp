#include "presence/text.hpp"

#include <unicode/ustring.h>

#include <algorithm>

#include "base/url.hpp"
#include "base/utf8.hpp"

namespace zm::presence {
namespace {

// Controls, zero-width and direction marks (U+200B..U+200F), embeddings and overrides
// (U+202A..U+202E) and isolates (U+2066..U+2069) never show as anything, but they can reorder or
// hide what a name says; they count as blanks. Other format characters pass through as they are.
bool is_separator(char32_t c) {
    const bool marks =
        (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    return utf8::is_control(c) || marks || utf8::is_white_space(c);
}

using CaseMapper = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// The root locale keeps the mapping the same whatever the user's language (no Turkish dotless i).
std::string map_case(std::string_view valid_text, CaseMapper mapper) {
    const std::u16string source = utf8::to_utf16(valid_text);
    if (source.empty()) return {};
    // Full mappings grow a text at most threefold.
    std::u16string mapped(source.size() * 3 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = mapper(mapped.data(), static_cast<int32_t>(mapped.size()), source.data(),
                                  static_cast<int32_t>(source.size()), "", &status);
    if (U_FAILURE(status)) return std::string(valid_text);
    mapped.resize(static_cast<std::size_t>(length));
    return utf8::from_utf16(mapped);
}

}  // namespace

std::string clean_text(std::string_view text, std::size_t limit) {
    const std::u32string scalars = utf8::decode(text);
    std::u32string joined;
    joined.reserve(scalars.size());
    bool in_run = false;
    for (const char32_t c : scalars) {
        if (is_separator(c)) {
            in_run = true;
            continue;
        }
        if (in_run && !joined.empty()) joined.push_back(U' ');
        in_run = false;
        joined.push_back(c);
    }
    // A run at the end was never written, and one at the start was dropped: nothing to trim
    // but a cut that lands right after a blank.
    if (joined.size() > limit) {
        joined.resize(limit);
        while (!joined.empty() && utf8::is_white_space(joined.back())) joined.pop_back();
    }
    return utf8::encode(joined);
}

std::string clean_label(std::string_view text) {
    const std::u32string cleaned = utf8::decode(clean_text(text, IDENTIFIER_MAX));
    std::u32string label;
    for (const char32_t c : cleaned)
        if (!utf8::is_white_space(c)) label.push_back(c);
    return utf8::encode(label);
}

std::string normalize_exe(std::string_view text) {
    const std::string valid = utf8::make_valid(text);
    std::string_view name = utf8::trim(valid);
    if (const auto slash = name.find_last_of("\\/"); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    return clean_text(to_lower_full(clean_text(utf8::trim(name), IDENTIFIER_MAX)), IDENTIFIER_MAX);
}

std::optional<std::string_view> normalize_kind(std::string_view text) {
    const std::string valid = utf8::make_valid(text);
    const std::string word = ascii_lower(utf8::trim(valid));
    const auto found = std::ranges::find(PRESENCE_KINDS, word);
    if (found == PRESENCE_KINDS.end()) return std::nullopt;
    return *found;
}

std::string to_lower_full(std::string_view valid_text) {
    return map_case(valid_text, u_strToLower);
}

std::string to_upper_full(std::string_view valid_text) {
    return map_case(valid_text, u_strToUpper);
}

}  // namespace zm::presence
