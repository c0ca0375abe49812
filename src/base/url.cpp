#include "base/url.hpp"

#include <boost/url/parse.hpp>

namespace zm {
namespace {

bool allowed_in_uri(unsigned char c) {
    if (c >= 0x80 || c <= 0x20 || c == 0x7F) return false;
    switch (c) {
        case '"':
        case '<':
        case '>':
        case '\\':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
            return false;
        default:
            return true;
    }
}

}  // namespace

std::expected<boost::urls::url, std::string> parse_web_url(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    bool seen_fragment = false;
    for (unsigned char c : text) {
        // A second "#" is data inside the fragment, which the URI grammar does not allow raw.
        const bool raw = allowed_in_uri(c) && !(c == '#' && seen_fragment);
        seen_fragment = seen_fragment || c == '#';
        if (raw) {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(HEX[c >> 4]);
            encoded.push_back(HEX[c & 15]);
        }
    }
    auto parsed = boost::urls::parse_uri(encoded);
    if (!parsed) return std::unexpected(parsed.error().message());
    return boost::urls::url(*parsed);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace zm
