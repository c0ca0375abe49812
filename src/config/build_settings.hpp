#pragma once

#include <cstddef>
#include <string_view>

// The settings a build is made with. They are defined in an object of their own, linked into each
// program, so that programs built with other settings (the end-to-end suite's) share every other
// object of the build.
namespace zm::config {

// The service's web origin: https, the service's host, no port, no trailing "/".
extern const std::string_view SITE;

// Standard Base64 of the minisign public-key file that checks update packages.
extern const std::string_view UPDATER_PUBLIC_KEY;

// The largest update package the updater downloads; a larger one is refused before it is read.
extern const std::size_t UPDATE_PACKAGE_MAX_BYTES;

}  // namespace zm::config
