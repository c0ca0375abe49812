#include "popup/notify.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "desktop/args.hpp"
#include "desktop/deep_link.hpp"
#include "desktop/main_window.hpp"
#include "desktop/toast.hpp"
#include "popup/popup_prefs.hpp"
#include "popup/popup_state.hpp"
#include "popup/popup_window.hpp"
#include "shell/app.hpp"

namespace zm::popup {
namespace {

constexpr std::string_view RPS_ACTIONS[] = {"rps:rock", "rps:paper", "rps:scissors"};

bool ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

template <class Allowed>
bool short_id(std::string_view text, std::size_t max_bytes, Allowed allowed) {
    return !text.empty() && text.size() <= max_bytes && std::ranges::all_of(text, allowed);
}

bool is_valid_cb_id(std::string_view id) {
    return short_id(id, MAX_CB_ID_BYTES,
                    [](char c) { return ascii_alnum(c) || c == ':' || c == '_' || c == '-'; });
}

bool is_table_action(std::string_view action) {
    return std::ranges::find(desktop::NOTIFICATION_ACTIONS, action) != desktop::NOTIFICATION_ACTIONS.end();
}

// Toasts carry only "answer" and the table words that a token backs; the game and callback
// actions exist only on cards, which report them to the page.
bool is_allowed_button_action(std::string_view action, const std::string& token, bool animated,
                              const std::optional<std::string>& cb_id) {
    if (is_table_action(action) && (action == "answer" || !token.empty())) return true;
    if (animated && std::ranges::find(RPS_ACTIONS, action) != std::end(RPS_ACTIONS)) return true;
    return animated && cb_id && action.starts_with("cb:");
}

std::string clipped(std::string_view text, std::size_t max_chars) {
    return std::string(utf8::clip(text, max_chars));
}

desktop::Note build_note(const NotifyRequest& request, const std::string& token, bool animated,
                         const std::optional<std::string>& cb_id) {
    desktop::Note note;
    // "actions" wins whenever it is given, even empty.
    const auto& offered =
        request.actions ? *request.actions : request.buttons.value_or(std::vector<ButtonIn>{});
    for (const ButtonIn& button : offered) {
        if (note.buttons.size() == MAX_BUTTONS) break;
        if (!is_allowed_button_action(button.action, token, animated, cb_id)) continue;
        note.buttons.push_back({button.action, clipped(button.title, MAX_BUTTON_TITLE_CHARS), token});
    }
    note.title = clipped(request.title, MAX_TITLE_CHARS);
    note.body = clipped(request.body, MAX_BODY_CHARS);
    note.route = request.url && desktop::is_allowed_route(*request.url) ? *request.url : "/";
    if (request.kind && std::ranges::find(NOTE_KINDS, *request.kind) != std::end(NOTE_KINDS))
        note.kind = *request.kind;
    if (request.tag && is_valid_notify_tag(*request.tag)) note.tag = request.tag;
    note.quiet = request.quiet.value_or(false);
    return note;
}

PopupItem make_item(App& app, const desktop::Note& note, const std::string& token,
                    const std::optional<std::string>& cb_id) {
    PopupItem item;
    item.id = "p" + std::to_string(app.state<PopupState>().next_id.fetch_add(1));
    item.title = note.title;
    item.body = note.body;
    item.route = note.route;
    item.kind = note.kind;
    item.token = token;
    for (const auto& button : note.buttons) item.buttons.push_back({button.action, button.title});
    item.tag = note.tag;
    item.cb_id = cb_id;
    item.quiet = note.quiet;
    item.sticky = is_urgent_kind(note.kind) || (!note.buttons.empty() && !note.quiet);
    return item;
}

// At most one card per tag; past the bound the oldest card that is not urgent goes, or the
// oldest of all when every card is urgent.
void add_item(std::vector<PopupItem>& items, PopupItem item) {
    if (item.tag) {
        const auto same = std::ranges::find(items, item.tag, &PopupItem::tag);
        if (same != items.end()) items.erase(same);
    }
    while (items.size() >= MAX_POPUP_ITEMS) {
        auto victim = std::ranges::find_if(items, [](const PopupItem& i) { return !is_urgent_kind(i.kind); });
        items.erase(victim != items.end() ? victim : items.begin());
    }
    items.push_back(std::move(item));
}

bool tag_matches(const std::optional<std::string>& tag, const std::vector<std::string>& tags) {
    if (!tag) return false;
    return std::ranges::any_of(tags, [&](const std::string& t) {
        return *tag == t || (tag->size() > t.size() && tag->starts_with(t) && (*tag)[t.size()] == '-');
    });
}

}  // namespace

bool is_urgent_kind(std::string_view kind) {
    return std::ranges::find(URGENT_KINDS, kind) != std::end(URGENT_KINDS);
}

std::expected<std::vector<ButtonIn>, std::string> read_button_list(const Json& value) {
    if (!value.is_array()) return std::unexpected(desktop::mismatch_text(value, "a sequence"));
    std::vector<ButtonIn> buttons;
    for (const Json& entry : value) {
        if (!entry.is_object()) return std::unexpected(desktop::mismatch_text(entry, "struct ButtonIn"));
        ButtonIn button;
        for (auto [field, key] : {std::pair{&button.action, "action"}, {&button.title, "title"}}) {
            const auto it = entry.find(key);
            if (it == entry.end()) return std::unexpected(std::string("missing field `") + key + "`");
            if (!it->is_string()) return std::unexpected(desktop::mismatch_text(*it, "a string"));
            *field = it->get<std::string>();
        }
        buttons.push_back(std::move(button));
    }
    return buttons;
}

bool is_valid_notify_tag(std::string_view tag) {
    return short_id(tag, MAX_TAG_BYTES,
                    [](char c) { return ascii_alnum(c) || c == '_' || c == '-' || c == '.' || c == ':'; });
}

bool is_valid_note_tag(std::string_view tag) {
    return short_id(tag, MAX_TAG_BYTES,
                    [](char c) { return ascii_alnum(c) || c == '_' || c == '-' || c == '.'; });
}

std::expected<void, std::string> notify(App& app, std::string_view window, const NotifyRequest& request) {
    if (window != desktop::MAIN_WINDOW) return std::unexpected("forbidden");
    const std::string token =
        request.act && !request.act->empty() && request.act->size() <= desktop::MAX_ACTION_TOKEN_BYTES
            ? *request.act
            : std::string();
    const std::optional<std::string> cb_id =
        request.cb_id && is_valid_cb_id(*request.cb_id) ? request.cb_id : std::nullopt;
    const bool animated =
        normalize_desktop_style(request.style, current_popup_prefs(app).desktop_style) == "animated";
    const desktop::Note note = build_note(request, token, animated, cb_id);
    return enqueue_popup_item(app, note, token, cb_id, request.style, request.corner, request.reduced);
}

std::expected<void, std::string> enqueue_popup_item(App& app, const desktop::Note& note,
                                                    const std::string& token,
                                                    const std::optional<std::string>& cb_id,
                                                    const std::optional<std::string>& style,
                                                    const std::optional<std::string>& corner,
                                                    std::optional<bool> reduced) {
    // A per-call corner or motion choice lasts until the process ends but is never saved.
    const std::string effective_style = app.state<PopupState>().prefs.with([&](PopupPrefs& prefs) {
        if (corner || reduced) prefs.corner = normalize_corner(corner, prefs.corner);
        if (reduced) prefs.reduced = *reduced;
        return normalize_desktop_style(style, prefs.desktop_style);
    });
    if (effective_style == "native") return desktop::show_toast(app, note);

    PopupItem item = make_item(app, note, token, cb_id);
    app.state<PopupState>().items.with(
        [&](std::vector<PopupItem>& items) { add_item(items, std::move(item)); });
    // The window is never built inside the command: the loop runs it after the reply. The loop
    // outlives the application, so the post cannot fail.
    app.loop().post([weak = app.weak_from_this()] {
        if (auto app = weak.lock()) show_popup_on_main_thread(*app);
    });
    return {};
}

void remove_popup_items(App& app, const std::vector<std::string>& tags) {
    const bool changed = app.state<PopupState>().items.with([&](std::vector<PopupItem>& items) {
        return std::erase_if(items, [&](const PopupItem& item) { return tag_matches(item.tag, tags); }) > 0;
    });
    if (changed) push_popup_payload(app);
}

std::expected<void, std::string> clear_notes(App& app, const std::vector<std::string>& tags) {
    std::vector<std::string> valid;
    std::ranges::copy_if(tags, std::back_inserter(valid),
                         [](const std::string& t) { return is_valid_note_tag(t); });
    if (valid.empty()) return {};
    remove_popup_items(app, valid);
    return desktop::remove_toasts(app, valid);
}

}  // namespace zm::popup
