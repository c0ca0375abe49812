#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zm {

// A URL as browsers read and write it (the WHATWG URL Standard), so that what the program
// judges is exactly what the page's web view sees: "[", "]", "|", "^" and a lone "%" stay as
// they are, other characters are percent-encoded where a browser would encode them. The
// special schemes (http, https, ws, wss, ftp, file) get a lower-case, IDNA-mapped host and no
// default port; the hosts of other schemes keep their case.
class Url {
public:
    // The whole URL, serialised.
    const std::string& href() const { return href_; }
    // Lower case, without the ":".
    const std::string& scheme() const { return scheme_; }
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    bool has_host() const { return host_.has_value(); }
    // The serialised host ("[::1]" for an IPv6 address); empty without one.
    std::string_view host() const { return host_ ? std::string_view(*host_) : std::string_view(); }
    // Absent when none was given or it was the scheme's default.
    std::optional<std::uint16_t> port() const { return port_; }
    // "/a/b", or the whole opaque path of a URL such as "mailto:x" or "about:blank".
    const std::string& path() const { return path_; }
    bool has_opaque_path() const { return opaque_path_; }
    // Without the "?" and the "#".
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    bool is_special() const;

    // Replaces the query (without "?"; nullopt removes it), encoding what the parser would.
    void set_query(std::optional<std::string_view> query);

private:
    friend class UrlParser;
    void serialise();

    std::string scheme_;
    std::string username_;
    std::string password_;
    std::optional<std::string> host_;
    std::optional<std::uint16_t> port_;
    std::vector<std::string> segments_;
    bool opaque_path_ = false;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    std::string href_;
};

// Parses `text` as an absolute URL, or as a reference resolved against `base`.
std::expected<Url, std::string> parse_web_url(std::string_view text, const Url* base = nullptr);

// The byte sets a URL component percent-encodes; every byte outside printable ASCII is
// always encoded.
enum class PercentEncodeSet { c0_control, fragment, query, special_query, path, userinfo };
std::string percent_encode(std::string_view text, PercentEncodeSet set);

// Decodes "%XX" escapes; with `plus_as_space`, "+" is a space (form data). A "%" without two
// hex digits after it stays as it is, the way browsers read it. The result may be invalid UTF-8.
std::string percent_decode(std::string_view text, bool plus_as_space = false);

// Lower-cases ASCII letters; hosts and schemes compare this way.
std::string ascii_lower(std::string_view text);

// "scheme://host[:port]" of a URL with a host, as browsers write its origin (host in lower case,
// a default port already left out by the parser); empty when it has no host.
std::string web_origin(const Url& url);

}  // namespace zm
