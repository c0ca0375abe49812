#include "desktop/form_urlencoded.hpp"

#include "base/url.hpp"
#include "base/utf8.hpp"

namespace zm::desktop {
namespace {

bool stays_plain(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_';
}

// Decoded text is made valid UTF-8 before it reaches any JSON or script.
std::string form_component(std::string_view text) {
    return utf8::make_valid(percent_decode(text, true));
}

}  // namespace

std::string form_encode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (stays_plain(c)) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 15]);
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) {
            pairs.emplace_back(form_component(pair), std::string{});
        } else {
            pairs.emplace_back(form_component(pair.substr(0, eq)), form_component(pair.substr(eq + 1)));
        }
    }
    return pairs;
}

}  // namespace zm::desktop
