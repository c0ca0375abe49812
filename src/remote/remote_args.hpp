#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace zm::remote::args {

// How PC Remote commands read their arguments: a missing key or a value of another JSON type
// gives nullopt (or the stated default); nothing here ever fails.

// A JSON string, as sent.
std::optional<std::string> text(const Json& args, std::string_view key);
// A JSON string without white space at either end; "" otherwise.
std::string trimmed_text(const Json& args, std::string_view key);
// Trimmed, with ASCII letters lower-cased; the fallback when not a string.
std::string name(const Json& args, std::string_view key, std::string_view fallback = "");
// Any JSON number.
std::optional<double> number(const Json& args, std::string_view key);
// Any JSON number rounded half away from zero and clamped to 32 bits; 0 otherwise.
std::int32_t delta(const Json& args, std::string_view key);
// A JSON integer (no fraction or exponent) within the signed 64-bit range.
std::optional<std::int64_t> signed_integer(const Json& args, std::string_view key);
// A JSON integer 0..2^64-1.
std::optional<std::uint64_t> unsigned_integer(const Json& args, std::string_view key);
// JSON true or false.
std::optional<bool> flag(const Json& args, std::string_view key);
// The array's strings through canonical_key_list: the first six, unknown names and repeats dropped.
std::vector<std::string> key_list(const Json& args, std::string_view key);
// The key list keeping only "ctrl", "shift", "alt" and "win".
std::vector<std::string> modifier_list(const Json& args, std::string_view key);

// A number rounded half away from zero and clamped to the range of T (NaN gives 0).
template <class T>
T rounded(double value);

}  // namespace zm::remote::args
