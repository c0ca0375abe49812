#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/icon.hpp"

namespace zm::shell {

struct MenuEntry {
    enum class Kind { item, check, separator };
    Kind kind = Kind::item;
    std::string id;  // empty for a separator
    std::string text;
    bool enabled = true;
    bool checked = false;
};

// A handle of one menu entry; its state may be changed from any thread.
class MenuItem {
public:
    virtual ~MenuItem() = default;
    virtual const MenuEntry& entry() const = 0;
    virtual void set_enabled(bool enabled) = 0;
    virtual void set_checked(bool checked) = 0;
};

struct TrayIconEvent {
    enum class Kind { click, double_click, enter, move, leave };
    enum class Button { left, right, middle };
    Kind kind = Kind::click;
    Button button = Button::left;
    bool released = true;  // for a click: the button went up (rather than down)
};

struct TrayOptions {
    std::string id;
    std::string tooltip;
    std::optional<config::IconImage> icon;
    bool menu_on_left_click = false;
    std::function<void(const std::string& item_id)> on_menu;  // called on the loop thread
    std::function<void(const TrayIconEvent&)> on_icon;        // called on the loop thread
};

// The notification-area icon and its menu.
class Tray {
public:
    virtual ~Tray() = default;
    virtual std::expected<std::shared_ptr<MenuItem>, std::string> create_item(const MenuEntry& entry) = 0;
    // Shows the icon with the menu made of the items, in order.
    virtual std::expected<void, std::string> create(const TrayOptions& options,
                                                    std::vector<std::shared_ptr<MenuItem>> menu) = 0;
};

}  // namespace zm::shell
