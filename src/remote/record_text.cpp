#include "remote/record_text.hpp"

#include <algorithm>

#include "base/encoding.hpp"
#include "base/url.hpp"
#include "base/utf8.hpp"

namespace zm::remote {

const Json& member(const Json& object, std::string_view key) {
    static const Json NONE;
    if (!object.is_object()) return NONE;
    const auto it = object.find(key);
    return it == object.end() ? NONE : *it;
}

std::string cut_text(std::string_view text, std::size_t n) {
    const std::string valid = utf8::make_valid(text);
    return std::string(utf8::clip(valid, n));
}

std::string clip_text(const Json& value, std::size_t n) {
    if (!value.is_string()) return {};
    const std::string valid = utf8::make_valid(value.get_ref<const std::string&>());
    return std::string(utf8::clip(utf8::trim(valid), n));
}

std::string keep_direction_letters(std::string_view text, std::size_t limit) {
    std::string out;
    for (char c : text) {
        if (out.size() >= limit) break;
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper == 'U' || upper == 'D' || upper == 'L' || upper == 'R') out.push_back(upper);
    }
    return out;
}

std::string new_record_id() {
    return hex_string(random_bytes(6));
}

std::string record_id(const Json& value) {
    std::string id = clip_text(value, 64);
    return id.empty() ? new_record_id() : id;
}

std::string folded_json_word(const Json& value) {
    return value.is_string() ? folded_word(value.get_ref<const std::string&>()) : std::string();
}

std::string folded_word(std::string_view text) {
    // Nearly every word arrives folded already (each command's name does): visible ASCII with
    // no capital letter has nothing to mend, trim or lower, and is taken as it is.
    if (std::ranges::all_of(text, [](char c) { return c > ' ' && c <= '~' && (c < 'A' || c > 'Z'); }))
        return std::string(text);
    return ascii_lower(utf8::trim(utf8::make_valid(text)));
}

}  // namespace zm::remote
