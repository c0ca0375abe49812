#pragma once

#include <cstddef>

#include "base/json.hpp"

namespace zm {

// Whether value nests arrays and objects more than limit levels deep ([] and {} are one level,
// a scalar none). Walked without recursion, so a value of any depth may be asked about; the
// library's own copying, comparing and printing recurse, and a deep enough value overflows the
// stack.
bool nests_deeper_than(const Json& value, std::size_t limit);

}  // namespace zm
