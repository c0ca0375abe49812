#include "desktop/site.hpp"

#include "base/fatal.hpp"
#include "base/url.hpp"
#include "config/app_context.hpp"
#include "config/build_settings.hpp"
#include "desktop/form_urlencoded.hpp"

namespace zm::desktop {

std::string_view service_host() {
    static const std::string host = ascii_lower(config::site_host(config::SITE));
    return host;
}

std::string site_url(std::string_view route) {
    const auto site = parse_web_url(config::SITE);
    if (!site) fatal("SITE is a URL");
    auto resolved = parse_web_url(route, &*site);
    Url out = resolved ? std::move(*resolved) : *site;
    std::string query = out.query().value_or("");
    if (!query.empty()) query += '&';
    query += "src=desktop&dv=" + form_encode(config::APP_VERSION);
    out.set_query(query);
    return out.href();
}

bool is_site_url(const Url& url) {
    // The parser drops a port equal to the scheme's default, so ":443" and ":" count as none.
    return url.scheme() == "https" && url.has_host() && url.host() == service_host() && !url.port();
}

}  // namespace zm::desktop
