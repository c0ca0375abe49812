#include "config/wildcard.hpp"

#include <optional>

namespace zm::config {
namespace {

// Matches one "[...]" set at p[0] against c. Returns the length of the set and whether c is in
// it; nullopt when the bracket is not closed, in which case "[" is an ordinary character.
std::optional<std::pair<std::size_t, bool>> match_set(std::string_view p, char c) {
    std::size_t i = 1;
    bool negate = false;
    if (i < p.size() && (p[i] == '!' || p[i] == '^')) {
        negate = true;
        ++i;
    }
    bool found = false;
    bool first = true;
    for (; i < p.size(); ++i) {
        if (p[i] == ']' && !first) return std::pair{i + 1, found != negate};
        first = false;
        if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
            found = found || (p[i] <= c && c <= p[i + 2]);
            i += 2;
        } else {
            found = found || p[i] == c;
        }
    }
    return std::nullopt;
}

}  // namespace

bool WildcardPattern::matches(std::string_view label) const {
    const std::string_view p = pattern_;
    std::size_t pi = 0, li = 0;
    // Backtracking point of the last "*": where it resumed in the pattern and the label.
    std::optional<std::pair<std::size_t, std::size_t>> star;
    while (li < label.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = {++pi, li};
            continue;
        }
        if (pi < p.size()) {
            if (p[pi] == '?') {
                ++pi, ++li;
                continue;
            }
            if (p[pi] == '[') {
                if (auto set = match_set(p.substr(pi), label[li])) {
                    if (set->second) {
                        pi += set->first, ++li;
                        continue;
                    }
                } else if (label[li] == '[') {
                    ++pi, ++li;
                    continue;
                }
            } else if (p[pi] == label[li]) {
                ++pi, ++li;
                continue;
            }
        }
        if (!star) return false;
        pi = star->first;
        li = ++star->second;
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace zm::config
