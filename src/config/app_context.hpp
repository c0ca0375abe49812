#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/semver.hpp"
#include "config/asset_table.hpp"
#include "config/authority.hpp"
#include "config/icon.hpp"

namespace zm::config {

inline constexpr std::string_view PRODUCT_NAME = "Zolmar";
inline constexpr std::string_view APP_VERSION = "1.10.1";
inline constexpr std::string_view IDENTIFIER = "vosk.zolmar.desktop";
inline constexpr std::string_view DEEP_LINK_SCHEME = "zolmar";

// The values that shape the program.
struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<std::string> capabilities;  // resolved into the command authority
    std::string frontend_folder;            // whose pages became the asset table
    std::vector<std::string> bundle_icons;  // inputs of the build and the installer only
    // Facility name to its settings, read by the shell's facilities at run time.
    std::map<std::string, Json> facility_settings;
};

struct AppPackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string lower_name;
};

// Everything the shell is built from; made once at start-up and read-only afterwards.
struct AppContext {
    AppConfig config;
    AssetTable assets;
    IconImage default_window_icon;
    AppPackageInfo package_info;
    CommandAuthority authority;

    // The schemes the deep-link facility registers ("zolmar").
    std::vector<std::string> deep_link_schemes() const;
    // The release manifest address and the key that checks every package.
    std::string updater_endpoint() const;
    std::string updater_public_key() const;
};

// The host of an https origin ("https://zolmar.app" gives "zolmar.app").
std::string_view site_host(std::string_view site);

// Builds the context from the program's constants and the build's service origin. A failure is
// an internal fault of the build; the caller stops the process.
std::expected<AppContext, std::string> build_app_context(AssetTable assets);
std::expected<AppContext, std::string> build_app_context(AssetTable assets, std::string_view site,
                                                         std::string_view updater_public_key);

}  // namespace zm::config
