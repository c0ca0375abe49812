#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include <gtk/gtk.h>

#include "shell/event_loop.hpp"
#include "shell/tray.hpp"

typedef struct _AppIndicator AppIndicator;

namespace zm::shell::gtk {

// One entry of the indicator's menu; its state may be changed from any thread.
class IndicatorMenuItem final : public MenuItem {
public:
    IndicatorMenuItem(EventLoop& loop, MenuEntry entry);
    const MenuEntry& entry() const override { return entry_; }
    void set_enabled(bool enabled) override;
    void set_checked(bool checked) override;

    GtkWidget* widget() const { return widget_; }
    // Loop thread: selections go to `on_select`.
    void connect(std::function<void(const std::string&)> on_select);

private:
    static void on_activate(GtkMenuItem*, gpointer self);

    EventLoop& loop_;
    const MenuEntry entry_;
    GtkWidget* widget_ = nullptr;
    gulong activate_handler_ = 0;
    std::function<void(const std::string&)> on_select_;
};

// The notification-area icon as a StatusNotifierItem (Ayatana AppIndicator). The indicator
// protocol hands clicks on the icon to the panel, which opens the menu; the program sees menu
// selections only.
class IndicatorTray final : public Tray {
public:
    // The icon is written as a PNG into `icon_dir` (the local data folder, else a temporary one).
    IndicatorTray(EventLoop& loop, std::optional<std::filesystem::path> icon_dir);
    std::expected<std::shared_ptr<MenuItem>, std::string> create_item(const MenuEntry& entry) override;
    std::expected<void, std::string> create(const TrayOptions& options,
                                            std::vector<std::shared_ptr<MenuItem>> menu) override;

private:
    EventLoop& loop_;
    std::optional<std::filesystem::path> icon_dir_;
    AppIndicator* indicator_ = nullptr;
    std::vector<std::shared_ptr<MenuItem>> menu_;
};

// Writes 8-bit RGBA pixels as a PNG file.
std::expected<void, std::string> write_png(const config::IconImage& icon, const std::filesystem::path& path);

}  // namespace zm::shell::gtk
