#include "shell/gtk/dbus_notifier.hpp"

#include <algorithm>
#include <ranges>

namespace zm::shell::gtk {
namespace {

constexpr const char* NAME = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";
constexpr int CALL_TIMEOUT_MS = 5000;
constexpr const char* BODY_KEY = "default";

std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

std::string notification_body(const std::string& body, bool server_markup) {
    if (!server_markup) return body;
    gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
    std::string out(escaped);
    g_free(escaped);
    return out;
}

DbusNotifier::DbusNotifier(EventLoop& loop, std::string app_name, std::optional<std::string> icon_path)
    : loop_(loop), app_name_(std::move(app_name)), icon_path_(std::move(icon_path)) {}

DbusNotifier::~DbusNotifier() {
    if (bus_) {
        if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        if (watch_) g_bus_unwatch_name(watch_);
        g_object_unref(bus_);
    }
}

std::expected<GDBusConnection*, std::string> DbusNotifier::bus() {
    if (bus_) return bus_;
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) return std::unexpected(take_error(error));
    // Signals and the owner's changes are delivered on the main context, the loop thread. Any
    // client may emit a signal of this interface and path; only those of the unique name that
    // owns the service now count, so no other program can press a notification's buttons.
    watch_ =
        g_bus_watch_name_on_connection(bus_, NAME, G_BUS_NAME_WATCHER_FLAGS_NONE, &DbusNotifier::on_owner,
                                       &DbusNotifier::on_no_owner, this, nullptr);
    subscription_ =
        g_dbus_connection_signal_subscribe(bus_, nullptr, NAME, nullptr, PATH, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &DbusNotifier::on_signal, this, nullptr);
    return bus_;
}

bool DbusNotifier::body_markup() {
    if (body_markup_) return *body_markup_;
    GVariant* reply = g_dbus_connection_call_sync(bus_, NAME, PATH, NAME, "GetCapabilities", nullptr,
                                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
                                                  CALL_TIMEOUT_MS, nullptr, nullptr);
    bool markup = false;
    if (reply) {
        GVariantIter* caps = nullptr;
        g_variant_get(reply, "(as)", &caps);
        const char* cap = nullptr;
        while (g_variant_iter_loop(caps, "&s", &cap))
            if (std::string_view(cap) == "body-markup") markup = true;
        g_variant_iter_free(caps);
        g_variant_unref(reply);
        body_markup_ = markup;  // asked again after a failure
    }
    return markup;
}

std::expected<void, std::string> DbusNotifier::show(const Toast& toast) {
    std::lock_guard lock(mutex_);
    const auto connection = bus();
    if (!connection) return std::unexpected(connection.error());
    Shown shown{.links = {}, .tag = toast.tag, .group = toast.group};
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (!toast.launch_link.empty()) {
        shown.links[BODY_KEY] = toast.launch_link;
        g_variant_builder_add(&actions, "s", BODY_KEY);
        g_variant_builder_add(&actions, "s", "Open");
    }
    for (std::size_t i = 0; i < toast.actions.size(); ++i) {
        const std::string key = "action-" + std::to_string(i);
        shown.links[key] = toast.actions[i].link;
        g_variant_builder_add(&actions, "s", key.c_str());
        g_variant_builder_add(&actions, "s", toast.actions[i].label.c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(toast.urgent ? 2 : 1));
    switch (toast.sound) {
        case Toast::Sound::silent:
            g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
            break;
        case Toast::Sound::reminder:
            g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("alarm-clock-elapsed"));
            break;
        case Toast::Sound::call:
            g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("phone-incoming-call"));
            break;
        case Toast::Sound::none:
            break;
    }
    const std::string body = notification_body(toast.body, body_markup());
    // A toast with a tag stands for one thing: a newer one of the same tag and group takes the
    // shown one's place. A toast without a tag always comes beside the others.
    guint32 replaces = 0;
    if (toast.tag) {
        // The newest of them, should a server that ignores the id to replace have kept several.
        const auto same = std::ranges::find_if(shown_ | std::views::reverse, [&](const auto& entry) {
            return entry.second.tag == toast.tag && entry.second.group == toast.group;
        });
        if (same != std::ranges::end(shown_ | std::views::reverse)) replaces = same->first;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, NAME, PATH, NAME, "Notify",
        g_variant_new("(susssasa{sv}i)", app_name_.c_str(), replaces, icon_path_ ? icon_path_->c_str() : "",
                      toast.title.c_str(), body.c_str(), &actions, &hints, toast.urgent ? 0 : -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error);
    if (!reply) return std::unexpected(take_error(error));
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    // A server that ignores the id to replace shows the toast beside the old one under a new id:
    // the old one is kept too, so that clearing the tag still closes both.
    shown_[id] = std::move(shown);
    return {};
}

std::expected<void, std::string> DbusNotifier::remove(const std::vector<std::string>& tags,
                                                      const std::string& group) {
    std::lock_guard lock(mutex_);
    const auto connection = bus();
    if (!connection) return std::unexpected(connection.error());
    for (auto it = shown_.begin(); it != shown_.end();) {
        const auto& shown = it->second;
        const bool match = shown.group == group && shown.tag &&
                           std::find(tags.begin(), tags.end(), *shown.tag) != tags.end();
        if (!match) {
            ++it;
            continue;
        }
        // A notification the server already dropped answers with an error; that is no failure.
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, NAME, PATH, NAME, "CloseNotification", g_variant_new("(u)", it->first), nullptr,
            G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        it = shown_.erase(it);
    }
    return {};
}

void DbusNotifier::on_activate(std::function<void(const std::string& link)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void DbusNotifier::on_owner(GDBusConnection*, const char*, const char* owner, gpointer self) {
    auto& notifier = *static_cast<DbusNotifier*>(self);
    std::lock_guard lock(notifier.mutex_);
    // A server started anew numbers its notifications from the start again: ids of the last one
    // would replace or close someone else's. Those shown before the first owner was known were
    // shown by this one.
    if (!notifier.server_.empty() && notifier.server_ != (owner ? owner : "")) notifier.shown_.clear();
    notifier.server_ = owner ? owner : "";
}

void DbusNotifier::on_no_owner(GDBusConnection*, const char*, gpointer self) {
    auto& notifier = *static_cast<DbusNotifier*>(self);
    std::lock_guard lock(notifier.mutex_);
    if (!notifier.server_.empty()) notifier.shown_.clear();
    notifier.server_.clear();
}

void DbusNotifier::on_signal(GDBusConnection*, const char* sender, const char*, const char*,
                             const char* signal, GVariant* parameters, gpointer self) {
    auto& notifier = *static_cast<DbusNotifier*>(self);
    const std::string_view name(signal);
    std::function<void(const std::string&)> handler;
    std::string link;
    {
        std::lock_guard lock(notifier.mutex_);
        if (notifier.server_.empty() || !sender || notifier.server_ != sender) return;
        if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            guint32 id = 0;
            const char* key = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &key);
            const auto it = notifier.shown_.find(id);
            if (it == notifier.shown_.end()) return;
            const auto found = it->second.links.find(key);
            if (found == it->second.links.end()) return;
            link = found->second;
            handler = notifier.handler_;
        } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            guint32 id = 0, reason = 0;
            g_variant_get(parameters, "(uu)", &id, &reason);
            notifier.shown_.erase(id);
            return;
        } else {
            return;
        }
    }
    if (handler) notifier.loop_.dispatch([handler, link] { handler(link); });
}

}  // namespace zm::shell::gtk
