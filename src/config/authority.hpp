#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/command_access.hpp"
#include "config/page_origin.hpp"
#include "config/url_pattern.hpp"
#include "config/wildcard.hpp"

namespace zm::config {

// The pages a grant covers: the program's local pages, or pages whose full URL matches.
struct PageContext {
    bool local = true;
    std::optional<UrlPattern> pattern;  // set for remote pages, compiled once
};

struct CommandGrant {
    PageContext page_context;
    std::vector<WildcardPattern> window_patterns;
    std::vector<WildcardPattern> webview_patterns;
};

using GrantTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

// Decides which window and page may call which command. Built once, then read-only.
class CommandAuthority {
public:
    CommandAuthority(std::map<std::string, PermissionManifest> permission_lists, GrantTable grants)
        : permission_lists_(std::move(permission_lists)), grants_by_command_(std::move(grants)) {}

    // The grants that allow this call; empty refuses it.
    std::vector<const CommandGrant*> matching_grants(std::string_view command, std::string_view window_label,
                                                     std::string_view webview_label,
                                                     const PageOrigin& origin) const;

    const GrantTable& grants_by_command() const { return grants_by_command_; }
    const GrantTable& denials_by_command() const { return denials_by_command_; }
    const std::map<std::string, PermissionManifest>& permission_lists() const { return permission_lists_; }
    // The program declares its own list, which subjects every page call to the check.
    bool own_list_present() const { return true; }

private:
    std::map<std::string, PermissionManifest> permission_lists_;
    GrantTable grants_by_command_;
    GrantTable denials_by_command_;
};

// The text a page receives when no grant allows its call.
std::string refusal_text(std::string_view command);

// "<site>/*": every page of the service's https origin.
std::string service_pages_pattern(std::string_view site);

// The authority of the command table for a service origin. A pattern that does not compile is
// the error.
std::expected<CommandAuthority, std::string> build_command_authority(std::string_view site);

}  // namespace zm::config
