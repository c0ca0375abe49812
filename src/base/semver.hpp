#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zm {

// A semantic version (major.minor.patch[-pre][+build]). Ordering follows the semantic-version
// precedence rules: a pre-release sorts before its release and build metadata is ignored.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // dot-separated identifiers, empty for a release
    std::string build;  // kept for display only

    static std::optional<SemVer> parse(std::string_view text);
    std::string to_string() const;

    std::strong_ordering operator<=>(const SemVer& other) const;
    bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

}  // namespace zm
