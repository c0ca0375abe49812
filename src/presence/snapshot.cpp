#include "presence/snapshot.hpp"

namespace zm::presence {
namespace {

OrderedJson optional_activity(const std::optional<PresenceActivity>& activity) {
    return activity ? to_json(*activity) : OrderedJson(nullptr);
}

}  // namespace

OrderedJson build_presence_snapshot(const PresenceState& state, platform::Clock::MonotonicTime now) {
    const auto contact = state.last_bridge_contact.get();
    const bool connected = contact && now - *contact <= BROWSER_CONNECTED_WINDOW;
    std::optional<std::string> site;
    state.browser_report.with([&](const std::optional<BrowserMediaReport>& report) {
        if (report && now - report->received_at <= BROWSER_MEDIA_TTL) site = report->site;
    });

    OrderedJson out;
    // Held together so the page never sees settings from one moment and activities from another.
    state.config.with([&](const PresenceConfig& config) {
        state.current.with([&](const std::optional<PresenceActivity>& current) {
            state.preview.with([&](const std::optional<PresenceActivity>& preview) {
                state.detected_apps.with([&](const std::vector<DetectedApp>& detected) {
                    state.recent_apps.with([&](const std::deque<RecentAppHint>& recent) {
                        OrderedJson detected_json = OrderedJson::array();
                        for (const auto& app : detected) detected_json.push_back(to_json(app));
                        OrderedJson recent_json = OrderedJson::array();
                        for (const auto& hint : recent) recent_json.push_back(to_json(hint));
                        out = OrderedJson{
                            {"config", to_json(config)},
                            {"current", optional_activity(current)},
                            {"preview", optional_activity(preview)},
                            {"detectedApps", std::move(detected_json)},
                            {"recentApps", std::move(recent_json)},
                        };
                    });
                });
            });
        });
    });
    out["browserConnected"] = connected;
    if (site) out["browserSite"] = *site;
    out["bridgePort"] = state.bridge_port.load();
    return out;
}

}  // namespace zm::presence
