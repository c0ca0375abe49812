#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "desktop/note.hpp"

namespace zm {
class App;
}

namespace zm::popup {

inline constexpr std::size_t MAX_TITLE_CHARS = 120;
inline constexpr std::size_t MAX_BODY_CHARS = 400;
inline constexpr std::size_t MAX_BUTTON_TITLE_CHARS = 40;
inline constexpr std::size_t MAX_BUTTONS = 3;
inline constexpr std::size_t MAX_TAG_BYTES = 64;
inline constexpr std::size_t MAX_CB_ID_BYTES = 64;

// The notification kinds, matched exactly; the urgent ones never time out and are evicted last.
inline constexpr std::string_view NOTE_KINDS[] = {"ring",  "ask",     "flare", "quickreq", "reminder",
                                                  "habit", "arrival", "rps",   "okay"};
inline constexpr std::string_view URGENT_KINDS[] = {"ring", "ask", "flare"};
bool is_urgent_kind(std::string_view kind);

// One button as the page sends it.
struct ButtonIn {
    std::string action;
    std::string title;
};
// A list of {"action","title"} objects; both keys are required strings, others are ignored.
std::expected<std::vector<ButtonIn>, std::string> read_button_list(const Json& value);

// The arguments of `notify`, as read by the command layer.
struct NotifyRequest {
    std::string title;
    std::string body;
    std::optional<std::string> url, kind, tag;
    std::optional<std::vector<ButtonIn>> buttons, actions;
    std::optional<std::string> act;
    std::optional<bool> quiet;
    std::optional<std::string> style, corner;
    std::optional<bool> reduced;
    std::optional<std::string> cb_id;
};

// The tag rule of `notify`: 1 to 64 ASCII letters, digits, "_", "-", "." or ":".
bool is_valid_notify_tag(std::string_view tag);
// The tag rule of `clear_notes`: the same without ":".
bool is_valid_note_tag(std::string_view tag);

// Validates a request from the main window and shows it as a toast or a card; the error is
// "forbidden" for another window, or the text of a toast that failed.
std::expected<void, std::string> notify(App& app, std::string_view window, const NotifyRequest& request);

// The back end of notify: applies the request's corner and reduced flag to the preferences in
// memory, then shows the note as a toast or queues it as a card and posts the window's update.
std::expected<void, std::string> enqueue_popup_item(App& app, const desktop::Note& note,
                                                    const std::string& token,
                                                    const std::optional<std::string>& cb_id,
                                                    const std::optional<std::string>& style,
                                                    const std::optional<std::string>& corner,
                                                    std::optional<bool> reduced);

// Removes the queued cards tagged with one of the tags, or with one of them followed by "-".
void remove_popup_items(App& app, const std::vector<std::string>& tags);

// Withdraws the cards and the toasts of the valid tags; the error is the toast removal's text.
std::expected<void, std::string> clear_notes(App& app, const std::vector<std::string>& tags);

}  // namespace zm::popup
