#include "config/app_context.hpp"

#include "config/build_settings.hpp"

namespace zm::config {

std::string_view site_host(std::string_view site) {
    const auto start = site.find("://");
    return start == std::string_view::npos ? site : site.substr(start + 3);
}

std::vector<std::string> AppContext::deep_link_schemes() const {
    std::vector<std::string> schemes;
    const auto it = config.facility_settings.find("deep-link");
    if (it == config.facility_settings.end()) return schemes;
    const Json& list = it->second["desktop"]["schemes"];
    for (const auto& scheme : list)
        if (scheme.is_string()) schemes.push_back(scheme.get<std::string>());
    return schemes;
}

std::string AppContext::updater_endpoint() const {
    return config.facility_settings.at("updater").at("endpoints").at(0).get<std::string>();
}

std::string AppContext::updater_public_key() const {
    return config.facility_settings.at("updater").at("pubkey").get<std::string>();
}

std::expected<AppContext, std::string> build_app_context(AssetTable assets) {
    return build_app_context(assets, SITE, UPDATER_PUBLIC_KEY);
}

std::expected<AppContext, std::string> build_app_context(AssetTable assets, std::string_view site,
                                                         std::string_view updater_public_key) {
    AppConfig config;
    config.product_name = PRODUCT_NAME;
    config.version = APP_VERSION;
    config.identifier = IDENTIFIER;
    config.capabilities = {"zolmar-remote", "zolmar-hud", "zolmar-popup"};
    config.frontend_folder = "../dist";
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
    config.facility_settings["deep-link"] = Json{{"desktop", {{"schemes", Json::array({DEEP_LINK_SCHEME})}}}};
    config.facility_settings["updater"] = Json{
        {"endpoints", Json::array({std::string(site) + "/desktop/latest.json"})},
        {"pubkey", std::string(updater_public_key)},
        {"windows", {{"installMode", "passive"}}},
    };

    auto version = SemVer::parse(APP_VERSION);
    if (!version) return std::unexpected("the application version is not a semantic version");
    AppPackageInfo package{
        .name = std::string(PRODUCT_NAME),
        .version = *version,
        .authors = std::string(PRODUCT_NAME),
        .description = "Zolmar for Windows: " + std::string(site_host(site)) + " in a window of its own",
        .lower_name = "zolmar",
    };

    auto authority = build_command_authority(site);
    if (!authority) return std::unexpected(authority.error());
    return AppContext{std::move(config), assets, default_window_icon(), std::move(package), std::move(*authority)};
}

}  // namespace zm::config
