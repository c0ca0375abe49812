#pragma once

#include <string>
#include <string_view>

namespace zm::config {

// A filename wildcard pattern over a whole label: "?" one character, "*" any run, "[...]" one
// character of a set ("[!...]" or "[^...]" negated, "a-z" ranges). Case counts. Characters are
// bytes, which is exact for the ASCII labels the program uses.
class WildcardPattern {
public:
    explicit WildcardPattern(std::string pattern) : pattern_(std::move(pattern)) {}
    bool matches(std::string_view label) const;
    const std::string& text() const { return pattern_; }

private:
    std::string pattern_;
};

}  // namespace zm::config
