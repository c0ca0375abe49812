#include "config/command_access.hpp"

#include <algorithm>

namespace zm::config {

PermissionManifest build_app_permissions() {
    PermissionManifest list{std::string(APP_ACL), {}};
    for (const auto& access : COMMAND_ACCESS) {
        if (access.command == START_DRAGGING) continue;
        std::string dashed(access.command);
        std::ranges::replace(dashed, '_', '-');
        const std::string name(access.command);
        list.permissions.push_back({"allow-" + dashed, {name}, {}});
        list.permissions.push_back({"deny-" + dashed, {}, {name}});
    }
    return list;
}

PermissionManifest build_window_permissions() {
    return {"window", {{"allow-start-dragging", {std::string(START_DRAGGING)}, {}}}};
}

}  // namespace zm::config
