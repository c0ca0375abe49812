#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zm::config {

// A URL pattern read from a constructor string such as "https://host/*": literal protocol,
// hostname and port, and pathname, search and hash components in which "*" stands for any run
// of characters. Missing or empty search and hash components, and a missing, empty or "/"
// pathname, become "*". An empty port matches the scheme's default port only, which is how a
// browser serialises it. Other pattern syntax (named groups, regular expressions) is refused at
// compile time rather than misread.
class UrlPattern {
public:
    static std::expected<UrlPattern, std::string> compile(std::string_view text);

    // Whether the full URL matches; a URL that does not parse does not match.
    bool test(std::string_view url) const;
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::string protocol_;
    std::string hostname_;
    std::string port_;
    std::string pathname_;
    std::string search_;
    std::string hash_;
};

}  // namespace zm::config
