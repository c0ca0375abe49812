#include "shell/gtk/indicator_tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

namespace zm::shell::gtk {
namespace {

constexpr const char* ICON_NAME = "zolmar-tray";

}  // namespace

std::expected<void, std::string> write_png(const config::IconImage& icon, const std::filesystem::path& path) {
    if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
        return std::unexpected("the icon's pixels do not match its size");
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                 static_cast<int>(icon.width * 4), nullptr, nullptr);
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string text = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return std::unexpected(text);
    }
    return {};
}

IndicatorMenuItem::IndicatorMenuItem(EventLoop& loop, MenuEntry entry)
    : loop_(loop), entry_(std::move(entry)) {
    switch (entry_.kind) {
        case MenuEntry::Kind::separator:
            widget_ = gtk_separator_menu_item_new();
            break;
        case MenuEntry::Kind::check:
            widget_ = gtk_check_menu_item_new_with_label(entry_.text.c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget_), entry_.checked);
            break;
        case MenuEntry::Kind::item:
            widget_ = gtk_menu_item_new_with_label(entry_.text.c_str());
            break;
    }
    g_object_ref_sink(widget_);
    gtk_widget_set_sensitive(widget_, entry_.enabled);
    gtk_widget_show(widget_);
    if (entry_.kind != MenuEntry::Kind::separator)
        activate_handler_ =
            g_signal_connect(widget_, "activate", G_CALLBACK(&IndicatorMenuItem::on_activate), this);
}

void IndicatorMenuItem::connect(std::function<void(const std::string&)> on_select) {
    on_select_ = std::move(on_select);
}

void IndicatorMenuItem::on_activate(GtkMenuItem*, gpointer self) {
    auto& item = *static_cast<IndicatorMenuItem*>(self);
    if (item.on_select_) item.on_select_(item.entry_.id);
}

void IndicatorMenuItem::set_enabled(bool enabled) {
    loop_.dispatch([this, enabled] { gtk_widget_set_sensitive(widget_, enabled); });
}

void IndicatorMenuItem::set_checked(bool checked) {
    if (entry_.kind != MenuEntry::Kind::check) return;
    loop_.dispatch([this, checked] {
        // Setting the mark emits "activate" too; that is not the user's selection.
        g_signal_handler_block(widget_, activate_handler_);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget_), checked);
        g_signal_handler_unblock(widget_, activate_handler_);
    });
}

IndicatorTray::IndicatorTray(EventLoop& loop, std::optional<std::filesystem::path> icon_dir)
    : loop_(loop), icon_dir_(std::move(icon_dir)) {}

std::expected<std::shared_ptr<MenuItem>, std::string> IndicatorTray::create_item(const MenuEntry& entry) {
    return loop_.call([&]() -> std::expected<std::shared_ptr<MenuItem>, std::string> {
        return std::make_shared<IndicatorMenuItem>(loop_, entry);
    });
}

std::expected<void, std::string> IndicatorTray::create(const TrayOptions& options,
                                                       std::vector<std::shared_ptr<MenuItem>> menu) {
    return loop_.call([&]() -> std::expected<void, std::string> {
        if (indicator_) return std::unexpected("the tray icon exists already");
        // The icon is named by its absolute file: with a theme path of its own, the library's
        // fallback without a panel host reads past the end of the icon search path.
        std::string icon_name;
        if (options.icon && icon_dir_) {
            std::error_code ec;
            std::filesystem::create_directories(*icon_dir_, ec);
            const auto file = *icon_dir_ / (std::string(ICON_NAME) + ".png");
            if (write_png(*options.icon, file)) icon_name = file.string();
        }
        indicator_ = app_indicator_new(options.id.c_str(), icon_name.c_str(),
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        if (!indicator_) return std::unexpected("the tray icon could not be created");
        if (!icon_name.empty())
            app_indicator_set_icon_full(indicator_, icon_name.c_str(), options.tooltip.c_str());
        app_indicator_set_title(indicator_, options.tooltip.c_str());
        GtkWidget* gtk_menu = gtk_menu_new();
        for (const auto& item : menu) {
            auto* ours = dynamic_cast<IndicatorMenuItem*>(item.get());
            if (!ours) return std::unexpected("a menu item of another tray");
            ours->connect(options.on_menu);
            gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), ours->widget());
        }
        gtk_widget_show(gtk_menu);
        app_indicator_set_menu(indicator_, GTK_MENU(gtk_menu));
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
        menu_ = std::move(menu);
        return {};
    });
}

}  // namespace zm::shell::gtk
