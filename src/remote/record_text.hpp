#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace zm::remote {

// The member of an object, or null when the value is no object or lacks the key.
const Json& member(const Json& object, std::string_view key);

// A JSON string trimmed of white space and cut to n characters; "" for anything else.
std::string clip_text(const Json& value, std::size_t n);

// Cut to n characters without trimming; invalid UTF-8 is replaced first.
std::string cut_text(std::string_view text, std::size_t n);

// The letters U, D, L, R of the text in either case, upper-cased, at most `limit` of them.
std::string keep_direction_letters(std::string_view text, std::size_t limit);

// 12 lower-case hexadecimal digits from the system's random source.
std::string new_record_id();

// A supplied id when it is a string with something besides white space (cut to 64 characters),
// else a new one.
std::string record_id(const Json& value);

// Trimmed, with ASCII letters lower-cased: how words such as a step type or a mode compare.
std::string folded_json_word(const Json& value);
std::string folded_word(std::string_view text);

}  // namespace zm::remote
