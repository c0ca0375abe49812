#pragma once

#include <cstddef>

#include "base/json.hpp"

namespace zm {

// How deep JSON may nest. Every read of base/json.hpp refuses deeper text ("nested deeper than 64
// levels") before anything walks or copies it, so no value read from outside (a page call, a
// settings file, a phone's message, a feed) is ever deeper. Anything real is a few levels; the
// bound keeps the library's recursive copies and prints far from the end of the stack.
inline constexpr std::size_t MAX_JSON_DEPTH = 64;

// Whether value nests arrays and objects more than limit levels deep ([] and {} are one level,
// a scalar none). Walked without recursion, so a value of any depth may be asked about; the
// library's own copying, comparing and printing recurse, and a deep enough value overflows the
// stack.
bool nests_deeper_than(const Json& value, std::size_t limit);

}  // namespace zm
