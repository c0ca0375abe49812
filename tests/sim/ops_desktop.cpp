// Harness operations of the desktop shell: what the user and the desktop do to the program from
// outside its pages (window events, tray, later launches, links, toasts) and the facilities'
// failures.
#include "app/setup.hpp"
#include "desktop/deep_link.hpp"
#include "desktop/main_window.hpp"
#include "desktop/toast.hpp"
#include "remote/remote_state.hpp"
#include "remote_screen/support/support_state.hpp"
#include "sim/harness.hpp"

namespace zm::sim {
namespace {

using Result = std::expected<void, std::string>;

std::expected<std::string, std::string> text(const Json& op, const char* key) {
    if (!op.contains(key) || !op[key].is_string())
        return std::unexpected(std::string("needs a string \"") + key + "\"");
    return op[key].get<std::string>();
}

std::expected<std::vector<std::string>, std::string> texts(const Json& op, const char* key) {
    if (!op.contains(key) || !op[key].is_array() ||
        !std::ranges::all_of(op[key], [](const Json& v) { return v.is_string(); }))
        return std::unexpected(std::string("needs an array of strings \"") + key + "\"");
    return op[key].get<std::vector<std::string>>();
}

bool flag(const Json& op, const char* key, bool fallback) {
    return op.contains(key) && op[key].is_boolean() ? op[key].get<bool>() : fallback;
}

std::expected<std::shared_ptr<SimWindow>, std::string> window_of(Harness& h, const Json& op) {
    const std::string label =
        op.contains("window") && op["window"].is_string() ? op["window"].get<std::string>() : "main";
    auto window = std::dynamic_pointer_cast<SimWindow>(h.app().windows().find(label));
    if (!window) return std::unexpected("no window \"" + label + "\"");
    return window;
}

void print(Harness& h, const OrderedJson& line) {
    h.output().line(dump(line));
}

// A close the program lets through ends the window; losing the last one asks the loop to exit.
void close_window(Harness& h, SimWindow& window) {
    const bool prevented = window.fire({.kind = shell::WindowEvent::Kind::close_requested});
    print(h, {{"ev", "close"}, {"window", window.label()}, {"prevented", prevented}});
    if (prevented) return;
    window.destroy();
    window.fire({.kind = shell::WindowEvent::Kind::destroyed});
    h.app().windows().remove(window.label());
    if (!h.app().windows().labels().empty()) return;
    const bool kept = app::on_run_event(
        h.app(), {.kind = shell::RunEvent::Kind::exit_requested, .exit_code = std::nullopt});
    print(h, {{"ev", "run_event"}, {"exit_code", nullptr}, {"prevented", kept}});
}

// {"op":"window","window":"main","event":"close"|"resize"|"focus"|"blur"|"minimize"|"restore"|"hide"|"show"}
Result window_event(Harness& h, const Json& op) {
    auto window = window_of(h, op);
    if (!window) return std::unexpected(window.error());
    auto event = text(op, "event");
    if (!event) return std::unexpected(event.error());
    SimWindow& w = **window;
    using Kind = shell::WindowEvent::Kind;
    const std::string& e = *event;
    if (e != "close" && e != "resize" && e != "focus" && e != "blur" && e != "minimize" && e != "restore" &&
        e != "hide" && e != "show")
        return std::unexpected("unknown window event \"" + e + "\"");
    h.on_loop([&] {
        if (e == "close") {
            close_window(h, w);
        } else if (e == "focus" || e == "blur") {
            w.fire({.kind = Kind::focus_changed, .focused = e == "focus"});
        } else if (e == "hide" || e == "show") {
            // The window manager changing it; the program hears of it at its next evaluation.
            w.set_shown(e == "show");
        } else {
            if (e == "minimize") w.minimize();
            if (e == "restore") w.restore();
            w.fire({.kind = Kind::resized});
        }
    });
    return {};
}

// {"op":"navigate"|"new_window"|"page_load","window":"main","url":"<URL>"}
Result page_request(Harness& h, const Json& op, const char* kind) {
    auto window = window_of(h, op);
    if (!window) return std::unexpected(window.error());
    auto url = text(op, "url");
    if (!url) return std::unexpected(url.error());
    h.on_loop([&] {
        const std::string k = kind;
        if (k == "navigate") {
            const bool allowed = (*window)->request_navigation(*url);
            print(
                h,
                {{"ev", "navigation"}, {"window", (*window)->label()}, {"url", *url}, {"allowed", allowed}});
        } else if (k == "new_window") {
            (*window)->request_new_window(*url);
            // The shell refuses the page's window whatever the handler does; the windows alive
            // afterwards show whether the program opened one of its own for it.
            print(h, {{"ev", "new_window"},
                      {"window", (*window)->label()},
                      {"url", *url},
                      {"allowed", false},
                      {"windows", h.app().windows().labels()}});
        } else {
            (*window)->finish_load(*url);
        }
    });
    return {};
}

// Runs f on the loop thread with the operation's text field `key`.
template <class F>
Result with_text(Harness& h, const Json& op, const char* key, F f) {
    auto value = text(op, key);
    if (!value) return std::unexpected(value.error());
    h.on_loop([&] { f(*value); });
    return {};
}

// {"op":"tray","item":"<id>"}
Result tray_item(Harness& h, const Json& op) {
    return with_text(h, op, "item", [&](const std::string& item) { h.desktop().tray.select(item); });
}

// {"op":"tray_icon","kind":"click"|"double_click"|"enter"|"move"|"leave","button":"left"|"right"|"middle",
//  "released":true}
Result tray_icon(Harness& h, const Json& op) {
    using Event = shell::TrayIconEvent;
    static const std::map<std::string, Event::Kind> KINDS{{"click", Event::Kind::click},
                                                          {"double_click", Event::Kind::double_click},
                                                          {"enter", Event::Kind::enter},
                                                          {"move", Event::Kind::move},
                                                          {"leave", Event::Kind::leave}};
    static const std::map<std::string, Event::Button> BUTTONS{
        {"left", Event::Button::left}, {"right", Event::Button::right}, {"middle", Event::Button::middle}};
    auto kind = text(op, "kind");
    if (!kind || !KINDS.contains(*kind)) return std::unexpected("needs a known \"kind\"");
    const std::string button =
        op.contains("button") && op["button"].is_string() ? op["button"].get<std::string>() : "left";
    if (!BUTTONS.contains(button)) return std::unexpected("unknown \"button\"");
    const Event event{
        .kind = KINDS.at(*kind), .button = BUTTONS.at(button), .released = flag(op, "released", true)};
    h.on_loop([&] { h.desktop().tray.icon_event(event); });
    return {};
}

// {"op":"second_launch","argv":["zolmar-desktop", ...],"cwd":"/"}
Result second_launch(Harness& h, const Json& op) {
    auto args = texts(op, "argv");
    if (!args) return std::unexpected(args.error());
    const std::string cwd = op.contains("cwd") && op["cwd"].is_string() ? op["cwd"].get<std::string>() : "/";
    // As the backend wires them: the deep-link facility sees the arguments first.
    h.on_loop([&] {
        h.desktop().deep_links.second_launch(*args);
        h.desktop().single_instance.second_launch(*args, cwd);
    });
    return {};
}

// {"op":"deep_link","urls":["zolmar://...", ...]}
Result deep_link(Harness& h, const Json& op) {
    auto urls = texts(op, "urls");
    if (!urls) return std::unexpected(urls.error());
    h.on_loop([&] { h.desktop().deep_links.raise(*urls); });
    return {};
}

// {"op":"toast_activate","link":"zolmar://..."}
Result toast_activate(Harness& h, const Json& op) {
    return with_text(h, op, "link", [&](const std::string& link) { h.desktop().notifier.activate(link); });
}

// A string field of a note, or the fallback when it is absent.
std::expected<std::string, std::string> note_text(const Json& object, const char* key, const char* fallback) {
    if (!object.contains(key)) return fallback;
    return text(object, key);
}

// {"op":"show_toast","note":{"title","body","route","kind","buttons":[{"action","title","token"}],"tag","quiet"}}
// Shows a note as the notification commands do once they have validated it.
Result show_toast(Harness& h, const Json& op) {
    if (!op.contains("note") || !op["note"].is_object()) return std::unexpected("needs an object \"note\"");
    const Json& n = op["note"];
    const Json buttons = n.contains("buttons") ? n["buttons"] : Json::array();
    if (!buttons.is_array() || !std::ranges::all_of(buttons, [](const Json& b) { return b.is_object(); }))
        return std::unexpected("\"buttons\" is an array of objects");
    if (n.contains("quiet") && !n["quiet"].is_boolean()) return std::unexpected("\"quiet\" is a bool");
    desktop::Note note;
    note.quiet = flag(n, "quiet", false);
    for (auto [field, key, fallback] : {std::tuple{&note.title, "title", ""},
                                        {&note.body, "body", ""},
                                        {&note.route, "route", "/"},
                                        {&note.kind, "kind", ""}}) {
        auto value = note_text(n, key, fallback);
        if (!value) return std::unexpected(value.error());
        *field = std::move(*value);
    }
    if (n.contains("tag")) {
        auto tag = text(n, "tag");
        if (!tag) return std::unexpected(tag.error());
        note.tag = std::move(*tag);
    }
    for (const Json& b : buttons) {
        auto action = note_text(b, "action", "");
        auto title = note_text(b, "title", "");
        auto token = note_text(b, "token", "");
        if (!action || !title || !token) return std::unexpected("button fields are strings");
        note.buttons.push_back({std::move(*action), std::move(*title), std::move(*token)});
    }
    h.on_loop([&] { (void)desktop::show_toast(h.app(), note); });
    return {};
}

// {"op":"run_event","exit_code":null|N}: the loop reporting that it wants to end.
Result run_event(Harness& h, const Json& op) {
    shell::RunEvent event{.kind = shell::RunEvent::Kind::exit_requested, .exit_code = std::nullopt};
    if (op.contains("exit_code") && op["exit_code"].is_number_integer())
        event.exit_code = op["exit_code"].get<int>();
    bool prevented = false;
    h.on_loop([&] { prevented = app::on_run_event(h.app(), event); });
    print(h, {{"ev", "run_event"},
              {"exit_code", event.exit_code ? OrderedJson(*event.exit_code) : OrderedJson(nullptr)},
              {"prevented", prevented}});
    return {};
}

// {"op":"session","remote":bool,"support":bool}: a PC Remote or support session starting or
// ending, as those subsystems report it to the shell.
Result session(Harness& h, const Json& op) {
    if (op.contains("remote"))
        h.app().state<remote::RemoteState>().session_active = flag(op, "remote", false);
    if (op.contains("support")) h.app().state<remote_screen::support::SupportState>().active = flag(op, "support", false);
    desktop::refresh_main_window_visibility(h.app());
    return {};
}

// {"op":"fail","facility":"autostart"|"autostart_switch"|"opener"|"notifier"|"tray"|"window","error":"<text>"|""}
Result fail(Harness& h, const Json& op) {
    auto facility = text(op, "facility");
    auto error = text(op, "error");
    if (!facility || !error) return std::unexpected("needs strings \"facility\" and \"error\"");
    SimDesktop& d = h.desktop();
    if (*facility == "autostart") {
        d.autostart.fail_with(*error);
    } else if (*facility == "autostart_switch") {
        d.autostart.fail_switch_with(*error);
    } else if (*facility == "opener") {
        d.opener.fail_with(*error);
    } else if (*facility == "notifier") {
        d.notifier.fail_with(*error);
    } else if (*facility == "tray") {
        d.tray.fail_with(*error);
    } else if (*facility == "window") {
        d.windows.fail_with(*error);
    } else {
        return std::unexpected("unknown facility \"" + *facility + "\"");
    }
    return {};
}

// {"op":"sync","id":N}: answers once everything before it has run on the loop.
Result sync(Harness& h, const Json& op) {
    h.on_loop([] {});
    print(h, {{"ev", "sync"},
              {"id", op.contains("id") ? OrderedJson::parse(dump(op["id"])) : OrderedJson(nullptr)}});
    return {};
}

const RegisterOperation WINDOW{"window", window_event};
const RegisterOperation NAVIGATE{"navigate",
                                 [](Harness& h, const Json& op) { return page_request(h, op, "navigate"); }};
const RegisterOperation NEW_WINDOW{
    "new_window", [](Harness& h, const Json& op) { return page_request(h, op, "new_window"); }};
const RegisterOperation PAGE_LOAD{
    "page_load", [](Harness& h, const Json& op) { return page_request(h, op, "page_load"); }};
const RegisterOperation TRAY{"tray", tray_item};
const RegisterOperation TRAY_ICON{"tray_icon", tray_icon};
const RegisterOperation SECOND_LAUNCH{"second_launch", second_launch};
const RegisterOperation DEEP_LINK{"deep_link", deep_link};
const RegisterOperation TOAST_ACTIVATE{"toast_activate", toast_activate};
const RegisterOperation SHOW_TOAST{"show_toast", show_toast};
const RegisterOperation RUN_EVENT{"run_event", run_event};
const RegisterOperation SESSION{"session", session};
const RegisterOperation FAIL{"fail", fail};
const RegisterOperation SYNC{"sync", sync};

}  // namespace
}  // namespace zm::sim
