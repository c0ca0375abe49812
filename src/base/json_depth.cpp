#include "base/json_depth.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace zm {

bool nests_deeper_than(const Json& value, std::size_t limit) {
    if (!value.is_structured()) return false;
    if (limit == 0) return true;
    // Most messages are flat: they are answered without the stack below and its allocation.
    const auto nested =
        std::find_if(value.begin(), value.end(), [](const Json& inner) { return inner.is_structured(); });
    if (nested == value.end()) return false;
    // Answers at the first child past the limit, so nothing beyond it is ever queued.
    std::vector<std::pair<const Json*, std::size_t>> open{{&value, 1}};
    while (!open.empty()) {
        const auto [at, depth] = open.back();
        open.pop_back();
        for (const Json& inner : *at) {
            if (!inner.is_structured()) continue;
            if (depth + 1 > limit) return true;
            open.emplace_back(&inner, depth + 1);
        }
    }
    return false;
}

}  // namespace zm
