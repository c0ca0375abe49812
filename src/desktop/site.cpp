#include "desktop/site.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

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
    const auto site = boost::urls::parse_uri(config::SITE);
    if (!site) fatal("SITE is a URL");
    boost::urls::url out;
    const auto reference = boost::urls::parse_uri_reference(route);
    if (!reference || !boost::urls::resolve(*site, *reference, out)) out = boost::urls::url(*site);
    // An https address always has a path, as browsers write it.
    if (out.encoded_path().empty()) out.set_path_absolute(true);
    std::string query = out.has_query() ? std::string(out.encoded_query()) : std::string();
    if (!query.empty()) query += '&';
    query += "src=desktop&dv=" + form_encode(config::APP_VERSION);
    out.set_encoded_query(query);
    return std::string(out.buffer());
}

bool is_site_url(boost::urls::url_view url) {
    if (ascii_lower(url.scheme()) != "https" || !url.has_authority()) return false;
    if (ascii_lower(url.encoded_host()) != service_host()) return false;
    // URL parsing drops a port equal to the scheme's default, so ":443" and ":" count as none.
    return !url.has_port() || url.port().empty() || url.port_number() == 443;
}

std::string url_text(boost::urls::url_view url) {
    const std::string_view text = url.buffer();
    return ascii_lower(url.scheme()) + std::string(text.substr(url.scheme().size()));
}

}  // namespace zm::desktop
