#include "config/authority.hpp"

#include <algorithm>

namespace zm::config {
namespace {

bool context_matches(const PageContext& context, const PageOrigin& origin) {
    if (context.local) return origin.local;
    return !origin.local && context.pattern && context.pattern->test(origin.url);
}

bool any_matches(const std::vector<WildcardPattern>& patterns, std::string_view label) {
    return std::ranges::any_of(patterns, [&](const WildcardPattern& p) { return p.matches(label); });
}

bool grant_covers(const CommandGrant& grant, std::string_view window_label, std::string_view webview_label,
                  const PageOrigin& origin) {
    return context_matches(grant.page_context, origin) &&
           (any_matches(grant.webview_patterns, webview_label) || any_matches(grant.window_patterns, window_label));
}

}  // namespace

std::vector<const CommandGrant*> CommandAuthority::matching_grants(std::string_view command,
                                                                   std::string_view window_label,
                                                                   std::string_view webview_label,
                                                                   const PageOrigin& origin) const {
    std::vector<const CommandGrant*> kept;
    if (const auto denied = denials_by_command_.find(command); denied != denials_by_command_.end()) {
        for (const auto& grant : denied->second)
            if (grant_covers(grant, window_label, webview_label, origin)) return kept;
    }
    const auto row = grants_by_command_.find(command);
    if (row == grants_by_command_.end()) return kept;
    for (const auto& grant : row->second)
        if (grant_covers(grant, window_label, webview_label, origin)) kept.push_back(&grant);
    return kept;
}

std::string refusal_text(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

std::string service_pages_pattern(std::string_view site) { return std::string(site) + "/*"; }

std::expected<CommandAuthority, std::string> build_command_authority(std::string_view site) {
    std::map<std::string, PermissionManifest> lists;
    lists.emplace(std::string(APP_ACL), build_app_permissions());
    auto window_list = build_window_permissions();
    lists.emplace(window_list.name, std::move(window_list));

    GrantTable table;
    for (const auto& access : COMMAND_ACCESS) {
        auto& grants = table[std::string(access.command)];
        grants.push_back({PageContext{true, std::nullopt}, {WildcardPattern(std::string(access.window))}, {}});
        if (!access.service_pages) continue;
        auto pattern = UrlPattern::compile(service_pages_pattern(site));
        if (!pattern) return std::unexpected(pattern.error());
        grants.push_back({PageContext{false, std::move(*pattern)}, {WildcardPattern(std::string(access.window))}, {}});
    }
    return CommandAuthority(std::move(lists), std::move(table));
}

}  // namespace zm::config
