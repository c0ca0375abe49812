#include "config/url_pattern.hpp"

#include <charconv>
#include <optional>

#include "base/url.hpp"

namespace zm::config {
namespace {

// "*" matches any run; every other character stands for itself.
bool star_match(std::string_view pattern, std::string_view text) {
    std::size_t pi = 0, ti = 0, star_p = std::string_view::npos, star_t = 0;
    while (ti < text.size()) {
        if (pi < pattern.size() && pattern[pi] == '*') {
            star_p = ++pi;
            star_t = ti;
        } else if (pi < pattern.size() && pattern[pi] == text[ti]) {
            ++pi, ++ti;
        } else if (star_p != std::string_view::npos) {
            pi = star_p;
            ti = ++star_t;
        } else {
            return false;
        }
    }
    while (pi < pattern.size() && pattern[pi] == '*') ++pi;
    return pi == pattern.size();
}

std::string_view default_port(std::string_view scheme) {
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "ftp") return "21";
    return {};
}

// Browsers write a port without leading zeros, and never one beyond 65535.
std::optional<std::string> canonical_port(std::string_view digits) {
    if (digits.empty()) return std::string{};
    unsigned value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || end != digits.data() + digits.size() || value > 65535) return std::nullopt;
    return std::to_string(value);
}

}  // namespace

std::expected<UrlPattern, std::string> UrlPattern::compile(std::string_view text) {
    UrlPattern p;
    p.text_ = std::string(text);
    if (text.find_first_of("(){}\\+") != std::string_view::npos)
        return std::unexpected("unsupported URL pattern syntax: " + p.text_);
    const auto scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0)
        return std::unexpected("URL pattern without a protocol: " + p.text_);
    p.protocol_ = ascii_lower(text.substr(0, scheme_end));
    std::string_view rest = text.substr(scheme_end + 3);

    const auto authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    if (authority.empty() || authority.find_first_of("@*") != std::string_view::npos)
        return std::unexpected("URL pattern needs a literal host: " + p.text_);
    if (const auto colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        p.port_ = std::string(authority.substr(colon + 1));
        authority = authority.substr(0, colon);
        if (!canonical_port(p.port_)) return std::unexpected("URL pattern with a bad port: " + p.text_);
        p.port_ = *canonical_port(p.port_);
        if (p.port_ == default_port(p.protocol_)) p.port_.clear();
    }
    p.hostname_ = ascii_lower(authority);

    std::string_view hash, search;
    if (const auto h = rest.find('#'); h != std::string_view::npos) {
        hash = rest.substr(h + 1);
        rest = rest.substr(0, h);
    }
    if (const auto q = rest.find('?'); q != std::string_view::npos) {
        search = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    if (rest.find(':') != std::string_view::npos)
        return std::unexpected("unsupported URL pattern syntax: " + p.text_);
    p.pathname_ = rest.empty() || rest == "/" ? "*" : std::string(rest);
    p.search_ = search.empty() ? "*" : std::string(search);
    p.hash_ = hash.empty() ? "*" : std::string(hash);
    return p;
}

bool UrlPattern::test(std::string_view url) const {
    const auto parsed = parse_web_url(url);
    if (!parsed || !parsed->has_host()) return false;
    if (parsed->scheme() != protocol_ || parsed->host() != hostname_) return false;
    // The parser has already dropped a default port.
    if ((parsed->port() ? std::to_string(*parsed->port()) : std::string()) != port_) return false;
    return star_match(pathname_, parsed->path()) && star_match(search_, parsed->query().value_or("")) &&
           star_match(hash_, parsed->fragment().value_or(""));
}

}  // namespace zm::config
