#pragma once

#include <cstddef>

namespace zm {

// How deep JSON may nest. Every read of base/json.hpp refuses deeper text ("nested deeper than 64
// levels") before anything walks or copies it, so no value read from outside (a page call, a
// settings file, a phone's message, a feed) is ever deeper. Anything real is a few levels; the
// bound keeps the library's recursive copies and prints far from the end of the stack.
inline constexpr std::size_t MAX_JSON_DEPTH = 64;

}  // namespace zm
