#include "popup/popup_commands.hpp"

#include <algorithm>
#include <cmath>

#include "base/url.hpp"
#include "desktop/args.hpp"
#include "desktop/commands.hpp"
#include "desktop/deep_link.hpp"
#include "desktop/form_urlencoded.hpp"
#include "desktop/main_window.hpp"
#include "popup/notify.hpp"
#include "popup/popup_prefs.hpp"
#include "popup/popup_state.hpp"
#include "popup/popup_window.hpp"
#include "shell/app.hpp"

namespace zm::popup {
namespace {

using Error = std::unexpected<std::string>;

bool from_popup(std::string_view window) {
    return window == POPUP_WINDOW;
}

std::shared_ptr<shell::Window> calling_window(App& app, std::string_view label) {
    return app.windows().find(std::string(label));
}

bool queue_empty(App& app) {
    return app.state<PopupState>().items.with(
        [](const std::vector<PopupItem>& items) { return items.empty(); });
}

// Hands a link of the program's own scheme to the deep-link handling; false when it does not
// parse.
bool follow_link(App& app, const std::string& link) {
    const auto url = parse_web_url(link);
    if (!url) return false;
    desktop::handle_deep_link(app, *url);
    return true;
}

// Opens the card's route in the main window, which comes to front.
void open_route(App& app, const std::string& route) {
    if (!follow_link(app, "zolmar://open?to=" + desktop::form_encode(route)))
        desktop::dispatch_open_route(app, route);
}

void run_button(App& app, const PopupItem& item, const std::string& action) {
    if (action == "answer") {
        open_route(app, item.route);
    } else if (action.starts_with("rps:") || action.starts_with("cb:") || item.cb_id) {
        // The page that sent the notification handles its own actions; the window stays put.
        desktop::dispatch_main_event(
            app, "zm-desktop-popup-act",
            OrderedJson{{"action", action},
                        {"cbId", item.cb_id ? OrderedJson(*item.cb_id) : OrderedJson()},
                        {"id", item.id},
                        {"url", item.route}});
    } else if (!item.token.empty() && std::ranges::find(desktop::NOTIFICATION_ACTIONS, action) !=
                                          desktop::NOTIFICATION_ACTIONS.end()) {
        (void)follow_link(app, "zolmar://act?a=" + desktop::form_encode(action) +
                                   "&t=" + desktop::form_encode(item.token) +
                                   "&to=" + desktop::form_encode(item.route));
    }
}

template <class T>
std::expected<std::optional<T>, std::string> optional_member(const Json& object, const char* key,
                                                             bool (Json::*is)() const, const char* expected) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!((*it).*is)()) return Error(desktop::mismatch_text(*it, expected));
    return it->template get<T>();
}

}  // namespace

std::expected<PopupPrefsIn, std::string> read_popup_prefs_in(const Json& value) {
    if (!value.is_object()) return Error(desktop::mismatch_text(value, "struct PopupPrefsIn"));
    PopupPrefsIn in;
    auto style = optional_member<std::string>(value, "desktopStyle", &Json::is_string, "a string");
    if (!style) return Error(style.error());
    auto corner = optional_member<std::string>(value, "corner", &Json::is_string, "a string");
    if (!corner) return Error(corner.error());
    auto reduced = optional_member<bool>(value, "reduced", &Json::is_boolean, "a boolean");
    if (!reduced) return Error(reduced.error());
    return PopupPrefsIn{std::move(*style), std::move(*corner), *reduced};
}

std::expected<OrderedJson, std::string> popup_ready(App& app, std::string_view window) {
    if (!from_popup(window)) return Error("forbidden");
    app.state<PopupState>().page_ready = true;
    OrderedJson payload = popup_payload_snapshot(app);
    if (auto popup = calling_window(app, window)) {
        if (!payload["items"].empty()) {
            position_popup_window(app, *popup);
            show_popup_no_activate(*popup);
        } else {
            popup->hide();
        }
    }
    return payload;
}

std::expected<void, std::string> popup_action(App& app, std::string_view window, const std::string& id,
                                              const std::string& kind,
                                              const std::optional<std::string>& action) {
    if (!from_popup(window)) return Error("forbidden");
    auto& state = app.state<PopupState>();
    const std::optional<PopupItem> item = state.items.with([&](std::vector<PopupItem>& items) {
        std::optional<PopupItem> taken;
        if (const auto it = std::ranges::find(items, id, &PopupItem::id); it != items.end()) {
            taken = std::move(*it);
            items.erase(it);
        }
        if (items.empty()) state.requested_height.set(POPUP_START_HEIGHT);
        return taken;
    });
    if (!item) return {};
    if (kind == "open") {
        open_route(app, item->route);
    } else if (kind == "button") {
        const std::string chosen = action.value_or("");
        if (std::ranges::find(item->buttons, chosen, &PopupButton::action) == item->buttons.end())
            return Error("bad_action");
        run_button(app, *item, chosen);
    }
    return {};
}

std::expected<void, std::string> popup_dismiss(App& app, std::string_view window, const std::string& id) {
    if (!from_popup(window)) return Error("forbidden");
    auto& state = app.state<PopupState>();
    const bool emptied = state.items.with([&](std::vector<PopupItem>& items) {
        std::erase_if(items, [&](const PopupItem& item) { return item.id == id; });
        return items.empty();
    });
    if (emptied) state.requested_height.set(POPUP_START_HEIGHT);
    return {};
}

std::expected<void, std::string> popup_resize(App& app, std::string_view window, double height) {
    if (!from_popup(window)) return Error("forbidden");
    if (std::isfinite(height))
        app.state<PopupState>().requested_height.set(std::clamp(height, POPUP_MIN_HEIGHT, POPUP_MAX_HEIGHT));
    if (!queue_empty(app)) {
        if (auto popup = calling_window(app, window)) position_popup_window(app, *popup);
    }
    return {};
}

std::expected<void, std::string> popup_hide(App& app, std::string_view window) {
    if (!from_popup(window)) return Error("forbidden");
    if (!queue_empty(app)) return {};
    if (auto popup = calling_window(app, window)) popup->hide();
    return {};
}

std::expected<PopupPrefs, std::string> set_popup_prefs(App& app, std::string_view window,
                                                       const PopupPrefsIn& in, std::optional<bool> reduced) {
    if (window != desktop::MAIN_WINDOW) return Error("forbidden");
    const PopupPrefs prefs = app.state<PopupState>().prefs.with([&](PopupPrefs& stored) {
        stored.desktop_style = normalize_desktop_style(in.desktop_style, stored.desktop_style);
        stored.corner = normalize_corner(in.corner, stored.corner);
        // The top-level flag wins over the one inside the preferences.
        if (const auto wanted = reduced ? reduced : in.reduced) stored.reduced = *wanted;
        return stored;
    });
    save_popup_prefs(app, prefs);
    // The page applies the new corner and motion to the cards it already shows.
    if (!queue_empty(app)) push_popup_payload(app);
    return prefs;
}

void connect_popup_commands(desktop::CommandRegistry& registry) {
    using desktop::CommandResult;
    using desktop::Invocation;
    using desktop::reply_with;
    auto label = [](const Invocation& c) -> std::string_view { return c.window->label(); };
    const desktop::RecordReader buttons = desktop::record_reader<std::vector<ButtonIn>>(read_button_list);

    registry.connect("notify",
                     [=](const Invocation& c) {
                         const auto& a = c.args;
                         return reply_with(notify(c.app, label(c),
                                                  NotifyRequest{
                                                      .title = a.get<std::string>("title"),
                                                      .body = a.get<std::string>("body"),
                                                      .url = a.opt<std::string>("url"),
                                                      .kind = a.opt<std::string>("kind"),
                                                      .tag = a.opt<std::string>("tag"),
                                                      .buttons = a.opt<std::vector<ButtonIn>>("buttons"),
                                                      .actions = a.opt<std::vector<ButtonIn>>("actions"),
                                                      .act = a.opt<std::string>("act"),
                                                      .quiet = a.opt<bool>("quiet"),
                                                      .style = a.opt<std::string>("style"),
                                                      .corner = a.opt<std::string>("corner"),
                                                      .reduced = a.opt<bool>("reduced"),
                                                      .cb_id = a.opt<std::string>("cbId"),
                                                  }));
                     },
                     {{"buttons", buttons}, {"actions", buttons}});
    // The permission table alone decides who may clear notes.
    registry.connect("clear_notes", [](const Invocation& c) -> CommandResult {
        return reply_with(clear_notes(c.app, c.args.get<std::vector<std::string>>("tags")));
    });
    registry.connect("set_popup_prefs",
                     [=](const Invocation& c) {
                         auto prefs = set_popup_prefs(c.app, label(c), c.args.get<PopupPrefsIn>("prefs"),
                                                      c.args.opt<bool>("reduced"));
                         if (!prefs)
                             return reply_with(std::expected<OrderedJson, std::string>(Error(prefs.error())));
                         return reply_with(std::expected<OrderedJson, std::string>(prefs_json(*prefs)));
                     },
                     {{"prefs", desktop::record_reader<PopupPrefsIn>(read_popup_prefs_in)}});
    registry.connect("popup_ready",
                     [=](const Invocation& c) { return reply_with(popup_ready(c.app, label(c))); });
    registry.connect("popup_action", [=](const Invocation& c) {
        return reply_with(popup_action(c.app, label(c), c.args.get<std::string>("id"),
                                       c.args.get<std::string>("kind"), c.args.opt<std::string>("action")));
    });
    registry.connect("popup_dismiss", [=](const Invocation& c) {
        return reply_with(popup_dismiss(c.app, label(c), c.args.get<std::string>("id")));
    });
    registry.connect("popup_resize", [=](const Invocation& c) {
        return reply_with(popup_resize(c.app, label(c), c.args.get<double>("height")));
    });
    registry.connect("popup_hide",
                     [=](const Invocation& c) { return reply_with(popup_hide(c.app, label(c))); });
}

}  // namespace zm::popup
