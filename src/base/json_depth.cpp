#include "base/json_depth.hpp"

#include <utility>
#include <vector>

namespace zm {

bool nests_deeper_than(const Json& value, std::size_t limit) {
    if (!value.is_structured()) return false;
    std::vector<std::pair<const Json*, std::size_t>> open{{&value, 1}};
    while (!open.empty()) {
        const auto [at, depth] = open.back();
        open.pop_back();
        if (depth > limit) return true;
        for (const Json& inner : *at)
            if (inner.is_structured()) open.emplace_back(&inner, depth + 1);
    }
    return false;
}

}  // namespace zm
