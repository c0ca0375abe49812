#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <gio/gio.h>

#include "shell/event_loop.hpp"
#include "shell/notifier.hpp"

namespace zm::shell::gtk {

// Desktop notifications through the session bus's org.freedesktop.Notifications. Actions go
// out as opaque keys; the links they stand for stay in this process.
class DbusNotifier final : public Notifier {
public:
    DbusNotifier(EventLoop& loop, std::string app_name, std::optional<std::string> icon_path);
    ~DbusNotifier() override;

    std::expected<void, std::string> show(const Toast& toast) override;
    std::expected<void, std::string> remove(const std::vector<std::string>& tags,
                                            const std::string& group) override;
    void on_activate(std::function<void(const std::string& link)> handler) override;

private:
    struct Shown {
        std::map<std::string, std::string> links;  // action key -> link
        std::optional<std::string> tag, group;
    };
    static void on_owner(GDBusConnection*, const char* name, const char* owner, gpointer self);
    static void on_no_owner(GDBusConnection*, const char* name, gpointer self);
    static void on_signal(GDBusConnection*, const char* sender, const char* path, const char* interface,
                          const char* signal, GVariant* parameters, gpointer self);
    std::expected<GDBusConnection*, std::string> bus();
    bool body_markup();

    EventLoop& loop_;
    std::string app_name_;
    std::optional<std::string> icon_path_;
    std::mutex mutex_;
    GDBusConnection* bus_ = nullptr;
    guint subscription_ = 0;
    guint watch_ = 0;
    std::string server_;  // the unique bus name that owns the notification service now
    std::optional<bool> body_markup_;
    std::map<std::uint32_t, Shown> shown_;
    std::function<void(const std::string&)> handler_;
};

// The body as the server shows it: with body markup, the text is escaped so it stays text.
std::string notification_body(const std::string& body, bool server_markup);

}  // namespace zm::shell::gtk
