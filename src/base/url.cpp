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

std::string percent_decode(std::string_view text, bool plus_as_space) {
    const auto hex_value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(plus_as_space && text[i] == '+' ? ' ' : text[i]);
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace zm
