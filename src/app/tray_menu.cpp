#include "app/tray_menu.hpp"

#include <memory>
#include <vector>

#include "app/quit.hpp"
#include "desktop/main_window.hpp"
#include "remote/remote.hpp"

namespace zm::app {
namespace {

using shell::MenuEntry;

MenuEntry entry(MenuEntry::Kind kind, std::string id = {}, std::string text = {}, bool enabled = true,
                bool checked = false) {
    return MenuEntry{
        .kind = kind, .id = std::move(id), .text = std::move(text), .enabled = enabled, .checked = checked};
}

std::optional<config::IconImage> tray_image(const config::IconImage& icon) {
    const std::size_t pixels = std::size_t{icon.width} * icon.height;
    if (pixels == 0 || icon.rgba.size() != pixels * 4) return std::nullopt;
    return icon;
}

void toggle_autostart(shell::MenuItem& item, App& app) {
    auto& autostart = app.shell().autostart;
    const auto was_on = autostart.is_enabled();
    const bool want = !(was_on && *was_on);
    (void)(want ? autostart.enable() : autostart.disable());
    // The mark shows the state after the toggle, not merely the old mark inverted.
    const auto now_on = autostart.is_enabled();
    item.set_checked(now_on ? *now_on : want);
}

}  // namespace

std::expected<void, std::string> build_tray(App& app) {
    auto& tray = app.shell().tray;
    std::vector<std::shared_ptr<shell::MenuItem>> menu;
    auto add = [&](const MenuEntry& entry) -> std::expected<std::shared_ptr<shell::MenuItem>, std::string> {
        auto item = tray.create_item(entry);
        if (item) menu.push_back(*item);
        return item;
    };
    auto open = add(entry(MenuEntry::Kind::item, "open", "Open Zolmar"));
    if (!open) return std::unexpected(open.error());
    auto stop_remote = add(entry(MenuEntry::Kind::item, "stop_remote", "Stop PC Remote", false));
    if (!stop_remote) return std::unexpected(stop_remote.error());
    // From here on PC Remote keeps the item's enabled state current.
    remote::set_tray_stop_item(app, *stop_remote);
    const auto autostart_on = app.shell().autostart.is_enabled();
    for (const MenuEntry& rest : {
             entry(MenuEntry::Kind::separator),
             entry(MenuEntry::Kind::check, "autostart", "Start at login", true,
                   autostart_on && *autostart_on),
             entry(MenuEntry::Kind::separator),
             entry(MenuEntry::Kind::item, "quit", "Quit Zolmar"),
         }) {
        if (auto item = add(rest); !item) return std::unexpected(item.error());
    }
    std::shared_ptr<shell::MenuItem> autostart_item = menu[3];

    std::weak_ptr<App> weak = app.weak_from_this();
    return tray.create(shell::TrayOptions{
                           .id = "zolmar",
                           .tooltip = "Zolmar",
                           .icon = tray_image(app.context().default_window_icon),
                           .menu_on_left_click = false,
                           .on_menu =
                               [weak, autostart_item](const std::string& id) {
                                   if (auto app = weak.lock()) on_tray_menu_event(*autostart_item, *app, id);
                               },
                           .on_icon =
                               [weak](const shell::TrayIconEvent& event) {
                                   if (auto app = weak.lock()) on_tray_icon_event(*app, event);
                               },
                       },
                       std::move(menu));
}

void on_tray_menu_event(shell::MenuItem& autostart, App& app, std::string_view id) {
    if (id == "open") {
        desktop::bring_main_window_to_front(app);
    } else if (id == "stop_remote") {
        remote::kill_remote_session(app, false);
    } else if (id == "autostart") {
        toggle_autostart(autostart, app);
    } else if (id == "quit") {
        quit_app(app);
    }
}

void on_tray_icon_event(App& app, const shell::TrayIconEvent& event) {
    using Event = shell::TrayIconEvent;
    if (event.kind == Event::Kind::click && event.button == Event::Button::left && event.released)
        desktop::bring_main_window_to_front(app);
}

}  // namespace zm::app
