#include "presence/scan.hpp"

#include <algorithm>
#include <set>

#include "base/url.hpp"
#include "presence/catalogs.hpp"
#include "presence/classify.hpp"
#include "presence/desktop_groups.hpp"
#include "presence/media.hpp"
#include "presence/pictures.hpp"
#include "presence/presence_state.hpp"
#include "presence/snapshot.hpp"
#include "presence/text.hpp"
#include "presence/worker.hpp"
#include "shell/app.hpp"

namespace zm::presence {
namespace {

// Lower is better. A game beats whatever else is in front; media players give way to what is
// playing in them.
enum ActivityPriority : int {
    GAME_IN_FRONT = 0,
    GAME_BEHIND = 1,
    IN_FRONT = 2,
    BEHIND = 3,
    BROWSER_BEHIND = 4,
    MEDIA_APP_IN_FRONT = 4,
    MEDIA_APP_BEHIND = 5,
};

enum RowPriority : int { GAME_ROW = 0, KNOWN_ROW = 1, FRONT_ROW = 2, BEHIND_ROW = 3 };

// What one program is, as the activity choice and the rows both need it.
struct Program {
    const ProcessGroup& group;
    AppClassification c;
    bool has_rule = false;
    bool allowed = false;
    bool browser = false;
};

struct Candidate {
    PresenceActivity activity;
    int priority = 0;
    std::uint64_t order = 0;
};

struct Scan {
    App& app;
    PresenceConfig settings;
    platform::Clock::MonotonicTime now;
    std::optional<BrowserMediaReport> report;
    std::vector<ProcessGroup> groups;
    std::vector<MediaSessionEntry> sessions;
    std::vector<std::string> browser_titles;

    Picture icon_of(const ProcessGroup& group) const {
        auto& programs = app.platform().program_info;
        return exe_icon_data_url(group.image_path, app.state<PresenceState>().icons,
                                 [&](const std::string& path) { return programs.icon(path, group.window); });
    }

    Program program(const ProcessGroup& group) const {
        const auto& rules = settings.custom_rules;
        return Program{
            .group = group,
            .c = classify_app({group.exe, group.title, group.product_name}, rules),
            .has_rule =
                std::ranges::any_of(rules, [&](const CustomAppRule& r) { return r.exe == group.exe; }),
            .allowed = exe_in_list(settings.allowed_apps, group.exe),
            .browser = lookup_browser(group.exe).has_value(),
        };
    }
};

std::string detail_of(const Program& p) {
    if (p.c.kind != "app" && p.c.kind != "code") return {};
    return editor_project_from_title(p.group.exe, p.group.title);
}

std::optional<BrowserMediaReport> fresh_report(PresenceState& state, platform::Clock::MonotonicTime now) {
    return state.browser_report.with([&](std::optional<BrowserMediaReport>& report) {
        if (report && now - report->received_at > BROWSER_MEDIA_TTL) report.reset();
        return report;
    });
}

void remember_recent_app(Scan& scan) {
    const auto front = std::ranges::find_if(scan.groups, &ProcessGroup::is_foreground);
    if (front == scan.groups.end() || is_ignored_exe(front->exe)) return;
    const auto c = classify_app({front->exe, front->title, front->product_name}, scan.settings.custom_rules);
    if (c.name.empty()) return;
    scan.app.state<PresenceState>().recent_apps.with([&](std::deque<RecentAppHint>& recent) {
        std::erase_if(recent, [&](const RecentAppHint& hint) { return hint.exe == front->exe; });
        recent.push_front({front->exe, c.name, c.kind});
        while (recent.size() > RECENT_APPS_MAX) recent.pop_back();
    });
}

std::optional<PresenceActivity> choose_media(const Scan& scan) {
    if (auto report = browser_media_activity(scan.report, scan.settings.hidden_apps, scan.now)) return report;
    for (const auto& entry : scan.sessions)
        if (auto session = media_session_activity(entry, scan.browser_titles, scan.settings.hidden_apps))
            return session;
    return std::nullopt;
}

std::optional<Candidate> app_candidate(const Scan& scan, const ProcessGroup& group, bool media_playing) {
    if (is_ignored_exe(group.exe) || exe_in_list(scan.settings.hidden_apps, group.exe)) return std::nullopt;
    const Program p = scan.program(group);
    if (p.c.name.empty() || !(p.has_rule || p.allowed || p.c.in_catalog)) return std::nullopt;
    int priority = 0;
    std::string detail;
    if (p.c.kind == "media") {
        if (media_playing) return std::nullopt;
        priority = group.is_foreground ? MEDIA_APP_IN_FRONT : MEDIA_APP_BEHIND;
    } else {
        if (p.browser && !p.has_rule && !p.allowed) return std::nullopt;
        if (p.c.kind == "game")
            priority = group.is_foreground ? GAME_IN_FRONT : GAME_BEHIND;
        else if (group.is_foreground)
            priority = IN_FRONT;
        else
            priority = p.browser ? BROWSER_BEHIND : BEHIND;
        detail = detail_of(p);
    }
    return Candidate{
        .activity = {.kind = p.c.kind,
                     .name = p.c.name,
                     .detail = std::move(detail),
                     .app_id = clean_label(group.exe),
                     .icon = scan.icon_of(group),
                     .secondary = nullptr},
        .priority = priority,
        .order = group.order,
    };
}

std::optional<PresenceActivity> choose_activity(const Scan& scan) {
    const auto media = choose_media(scan);
    std::optional<Candidate> best;
    for (const auto& group : scan.groups) {
        auto candidate = app_candidate(scan, group, media.has_value());
        if (!candidate) continue;
        if (!best || candidate->priority < best->priority ||
            (candidate->priority == best->priority && candidate->order < best->order))
            best = std::move(candidate);
    }
    if (!best) return media;
    if (media && ascii_lower(best->activity.app_id) != ascii_lower(media->app_id))
        best->activity.secondary = std::make_shared<const PresenceActivity>(*media);
    return std::move(best->activity);
}

DetectedApp media_row(const Scan& scan, const PresenceActivity& a, std::set<std::string>& seen) {
    const bool hidden =
        exe_in_list(scan.settings.hidden_apps, a.app_id) || exe_in_list(scan.settings.hidden_apps, a.name);
    seen.insert(to_lower_full(a.app_id));
    return DetectedApp{
        .exe = a.app_id,
        .name = a.name,
        .kind = a.kind,
        .icon = a.icon,
        .detail = a.detail,
        .in_catalog = true,
        .shared = !hidden,
        .allowed = false,
        .hidden = hidden,
        .is_foreground = false,
        .is_media = true,
    };
}

std::vector<DetectedApp> detect_apps(const Scan& scan) {
    std::vector<DetectedApp> rows;
    std::set<std::string> seen;
    const auto report = browser_media_activity(scan.report, {}, scan.now);
    if (report) rows.push_back(media_row(scan, *report, seen));
    for (const auto& entry : scan.sessions) {
        if (report && is_browser_app_id(ascii_lower(entry.app_id))) continue;
        const auto a = media_session_activity(entry, scan.browser_titles, {});
        if (!a || seen.contains(to_lower_full(a->app_id))) continue;
        rows.push_back(media_row(scan, *a, seen));
    }

    std::vector<std::pair<int, DetectedApp>> app_rows;
    for (const auto& group : scan.groups) {
        if (is_ignored_exe(group.exe) || seen.contains(group.exe)) continue;
        const Program p = scan.program(group);
        if (p.browser && !p.has_rule && !p.allowed) continue;
        if (p.c.name.empty()) continue;
        seen.insert(group.exe);
        const bool known = p.has_rule || p.allowed || p.c.in_catalog;
        const bool hidden = exe_in_list(scan.settings.hidden_apps, group.exe);
        const int priority = p.c.kind == "game"    ? GAME_ROW
                             : known               ? KNOWN_ROW
                             : group.is_foreground ? FRONT_ROW
                                                   : BEHIND_ROW;
        app_rows.emplace_back(priority, DetectedApp{
                                            .exe = group.exe,
                                            .name = p.c.name,
                                            .kind = p.c.kind,
                                            .icon = scan.icon_of(group),
                                            .detail = detail_of(p),
                                            .in_catalog = p.c.in_catalog,
                                            .shared = known && !hidden,
                                            .allowed = p.allowed,
                                            .hidden = hidden,
                                            .is_foreground = group.is_foreground,
                                            .is_media = false,
                                        });
    }
    std::ranges::stable_sort(app_rows, {}, &std::pair<int, DetectedApp>::first);
    for (auto& [priority, row] : app_rows) {
        if (rows.size() >= DETECTED_APPS_MAX) break;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

void scan_presence(App& app, bool share) {
    PresenceState& state = app.state<PresenceState>();
    Scan scan{.app = app, .settings = state.config.get(), .now = app.clock().monotonic_now()};
    scan.report = fresh_report(state, scan.now);

    std::optional<PresenceActivity> preview;
    std::vector<DetectedApp> detected;
    const platform::PlatformServices& platform = app.platform();
    if (!platform.secure_desktop.shown()) {
        scan.groups = group_windows(gather_windows(platform.windows), platform.processes,
                                    platform.program_info, state.product_names);
        if (scan.settings.enabled) remember_recent_app(scan);
        scan.sessions = collect_media_sessions(platform.media_sessions, state.thumbnails);
        scan.browser_titles = collect_browser_titles(scan.groups);
        preview = choose_activity(scan);
        detected = detect_apps(scan);
    }
    state.preview.set(preview);
    state.detected_apps.set(std::move(detected));
    if (share) share_presence_activity(app, scan.settings.enabled ? preview : std::nullopt);
}

}  // namespace zm::presence
