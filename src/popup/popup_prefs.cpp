#include "popup/popup_prefs.hpp"

#include <algorithm>
#include <array>

#include "base/encoding.hpp"
#include "base/files.hpp"
#include "base/utf8.hpp"
#include "desktop/markers.hpp"
#include "popup/popup_state.hpp"
#include "shell/app.hpp"

namespace zm::popup {
namespace {

constexpr std::array<std::string_view, 4> CORNERS{"bottom-right", "top-right", "bottom-left", "top-left"};

bool is_corner(std::string_view text) {
    return std::ranges::find(CORNERS, text) != CORNERS.end();
}

std::string_view trimmed(std::optional<std::string_view> value) {
    return value ? utf8::trim(*value) : std::string_view();
}

// A member of the file that must have one JSON type when present.
template <class T>
std::expected<std::optional<T>, std::string> member(const Json& object, const char* key,
                                                    bool (Json::*is)() const, const char* expected) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (!((*it).*is)()) return std::unexpected(std::string("\"") + key + "\" is not " + expected);
    return it->template get<T>();
}

}  // namespace

std::string normalize_desktop_style(std::optional<std::string_view> value, std::string_view fallback) {
    const std::string_view style = trimmed(value);
    if (style == "animated" || style == "native") return std::string(style);
    return fallback == "native" ? "native" : "animated";
}

std::string normalize_corner(std::optional<std::string_view> value, std::string_view fallback) {
    const std::string_view corner = trimmed(value);
    if (is_corner(corner)) return std::string(corner);
    return is_corner(fallback) ? std::string(fallback) : std::string(CORNERS.front());
}

OrderedJson prefs_json(const PopupPrefs& prefs) {
    return OrderedJson{
        {"desktopStyle", prefs.desktop_style}, {"corner", prefs.corner}, {"reduced", prefs.reduced}};
}

std::expected<PopupPrefs, std::string> parse_popup_prefs(std::string_view text) {
    auto root = parse_json_strict(text);
    if (!root) return std::unexpected(root.error());
    if (!root->is_object()) return std::unexpected("not an object");
    auto style = member<std::string>(*root, "desktopStyle", &Json::is_string, "a string");
    if (!style) return std::unexpected(style.error());
    auto corner = member<std::string>(*root, "corner", &Json::is_string, "a string");
    if (!corner) return std::unexpected(corner.error());
    auto reduced = member<bool>(*root, "reduced", &Json::is_boolean, "a boolean");
    if (!reduced) return std::unexpected(reduced.error());
    const PopupPrefs defaults;
    return PopupPrefs{
        .desktop_style = normalize_desktop_style(*style, defaults.desktop_style),
        .corner = normalize_corner(*corner, defaults.corner),
        .reduced = reduced->value_or(defaults.reduced),
    };
}

std::optional<std::filesystem::path> popup_prefs_path(const App& app) {
    const auto& dir = app.paths().data_dir;
    if (!dir) return std::nullopt;
    return *dir / POPUP_PREFS_FILE;
}

void load_popup_prefs(App& app) {
    const auto path = popup_prefs_path(app);
    if (!path) return;
    const auto text = files::read_all(*path);
    if (!text) return;
    if (auto prefs = parse_popup_prefs(*text)) app.state<PopupState>().prefs.set(std::move(*prefs));
}

void save_popup_prefs(const App& app, const PopupPrefs& prefs) {
    const auto path = popup_prefs_path(app);
    if (!path) return;
    (void)desktop::write_in_folder(path->parent_path(), POPUP_PREFS_FILE, as_bytes(dump(prefs_json(prefs))));
}

PopupPrefs current_popup_prefs(const App& app) {
    return app.state<PopupState>().prefs.get();
}

}  // namespace zm::popup
