#pragma once

#include <string>
#include <string_view>

#include "base/url.hpp"

namespace zm::desktop {

// The host of the service's web origin, lower case.
std::string_view service_host();

// The main window's address for an in-app route: the route resolved against the service origin,
// then "src=desktop" and "dv=<version>" appended to its query (a fragment stays last). A route
// that does not resolve gives the bare origin with the same two pairs.
std::string site_url(std::string_view route);

// https, exactly the service host, and no port other than the default one.
bool is_site_url(const Url& url);

}  // namespace zm::desktop
