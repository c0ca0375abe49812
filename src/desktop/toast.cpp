#include "desktop/toast.hpp"

#include "base/encoding.hpp"
#include "base/utf8.hpp"
#include "desktop/form_urlencoded.hpp"
#include "desktop/markers.hpp"

namespace zm::desktop {
namespace {

constexpr std::string_view CALL_SOUND = "ms-winsoundevent:Notification.Looping.Call";
constexpr std::string_view REMINDER_SOUND = "ms-winsoundevent:Notification.Reminder";

// Characters XML 1.0 cannot hold, even escaped, would make the whole document unreadable and
// the toast fail; they carry no meaning in a title, so they go.
std::string toast_text(std::string_view text) {
    std::u32string kept;
    for (char32_t c : utf8::decode(text)) {
        const bool control = c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r';
        if (!control && c != 0xFFFE && c != 0xFFFF) kept.push_back(c);
    }
    return utf8::encode(kept);
}

std::string launch_link(const Note& note) {
    return "zolmar://open?to=" + form_encode(note.route);
}

std::string action_link(const Note& note, const NoteButton& button) {
    return "zolmar://act?a=" + form_encode(button.action) + "&t=" + form_encode(button.token) +
           "&to=" + form_encode(note.route);
}

std::string action_element(std::string_view label, const std::string& link) {
    return "<action content=\"" + xml_escape(label) + "\" arguments=\"" + xml_escape(link) +
           "\" activationType=\"protocol\"/>";
}

}  // namespace

shell::Toast make_toast(const Note& note) {
    const bool ring = note.kind == "ring";
    const bool asks = note.kind == "ask" || note.kind == "flare";
    shell::Toast toast;
    toast.title = toast_text(note.title);
    toast.body = toast_text(note.body);
    toast.launch_link = launch_link(note);
    toast.urgent = ring || asks || (!note.buttons.empty() && !note.quiet);
    if (note.quiet) {
        toast.sound = shell::Toast::Sound::silent;
    } else if (ring) {
        toast.sound = shell::Toast::Sound::call;
    } else if (asks) {
        toast.sound = shell::Toast::Sound::reminder;
    }
    for (std::size_t i = 0; i < note.buttons.size() && i < 2; ++i)
        toast.actions.push_back({toast_text(note.buttons[i].title), action_link(note, note.buttons[i])});
    // A call or a question without buttons still gets one, doing what a click on the body does.
    if (note.buttons.empty() && (ring || asks))
        toast.actions.push_back({ring ? "Answer" : "Open", toast.launch_link});
    if (note.tag) {
        toast.tag = note.tag;
        toast.group = std::string(TOAST_GROUP);
    }

    std::string& doc = toast.document;
    doc = "<toast launch=\"" + xml_escape(toast.launch_link) + "\" activationType=\"protocol\"";
    if (toast.urgent) doc += " scenario=\"reminder\"";
    doc += "><visual><binding template=\"ToastGeneric\"><text>" + xml_escape(toast.title) + "</text><text>" +
           xml_escape(toast.body) + "</text></binding></visual>";
    switch (toast.sound) {
        case shell::Toast::Sound::silent:
            doc += "<audio silent=\"true\"/>";
            break;
        case shell::Toast::Sound::call:
            doc += "<audio src=\"" + std::string(CALL_SOUND) + "\"/>";
            break;
        case shell::Toast::Sound::reminder:
            doc += "<audio src=\"" + std::string(REMINDER_SOUND) + "\"/>";
            break;
        case shell::Toast::Sound::none:
            break;
    }
    if (!toast.actions.empty()) {
        doc += "<actions>";
        for (const auto& action : toast.actions) doc += action_element(action.label, action.link);
        doc += "</actions>";
    }
    doc += "</toast>";
    return toast;
}

std::expected<void, std::string> show_toast(App& app, const Note& note) {
    return app.shell().notifier.show(make_toast(note));
}

std::expected<void, std::string> remove_toasts(App& app, const std::vector<std::string>& tags) {
    return app.shell().notifier.remove(tags, std::string(TOAST_GROUP));
}

void register_toast_app_id(App& app) {
    const auto& dir = app.paths().local_data_dir;
    if (!dir) return;
    // An icon already there stays as it is, whatever its content.
    if (!file_present(*dir / TOAST_ICON_FILE)) (void)write_in_folder(*dir, TOAST_ICON_FILE, TOAST_ICON_PNG);
}

}  // namespace zm::desktop
