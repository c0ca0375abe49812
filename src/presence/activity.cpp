#include "presence/activity.hpp"

namespace zm::presence {

bool PresenceActivity::operator==(const PresenceActivity& other) const {
    if (kind != other.kind || name != other.name || detail != other.detail || app_id != other.app_id ||
        icon != other.icon)
        return false;
    if (!secondary || !other.secondary) return !secondary && !other.secondary;
    return *secondary == *other.secondary;
}

OrderedJson to_json(const PresenceActivity& activity) {
    OrderedJson out{
        {"kind", activity.kind},
        {"name", activity.name},
        {"detail", activity.detail},
        {"appId", activity.app_id},
    };
    if (activity.icon) out["icon"] = *activity.icon;
    if (activity.secondary) out["secondary"] = to_json(*activity.secondary);
    return out;
}

OrderedJson to_json(const DetectedApp& app) {
    OrderedJson out{{"exe", app.exe}, {"name", app.name}, {"kind", app.kind}};
    if (app.icon) out["icon"] = *app.icon;
    out["detail"] = app.detail;
    out["inCatalog"] = app.in_catalog;
    out["shared"] = app.shared;
    out["allowed"] = app.allowed;
    out["hidden"] = app.hidden;
    out["isForeground"] = app.is_foreground;
    out["isMedia"] = app.is_media;
    return out;
}

OrderedJson to_json(const RecentAppHint& hint) {
    return OrderedJson{{"exe", hint.exe}, {"label", hint.label}, {"kind", hint.kind}};
}

}  // namespace zm::presence
