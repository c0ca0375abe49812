#include "platform/linux/mpris_sessions.hpp"

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/picture_file.hpp"
#include "platform/linux/threaded_operation.hpp"

namespace zm::platform::linux_dbus {
namespace {

constexpr std::string_view MPRIS_PREFIX = "org.mpris.MediaPlayer2.";
// A player that does not answer within this time is left out of the list.
constexpr int CALL_TIMEOUT_MS = 1500;

// What one player showed when the list was made.
class MprisSession final : public MediaSession {
public:
    MprisSession(std::string app_id, bool playing, MediaProperties properties, std::string art_url)
        : app_id_(std::move(app_id)),
          playing_(playing),
          properties_(std::move(properties)),
          art_url_(std::move(art_url)) {}

    std::string app_id() const override { return app_id_; }
    bool playing() const override { return playing_; }
    std::shared_ptr<AsyncOperation<MediaProperties>> properties() override {
        return ThreadedOperation<MediaProperties>::finished(properties_);
    }
    std::optional<MediaArtwork> artwork() override { return load_mpris_artwork(art_url_); }

private:
    std::string app_id_;
    bool playing_;
    MediaProperties properties_;
    std::string art_url_;
};

GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
               const char* method, GVariant* args, const GVariantType* reply_type,
               GCancellable* cancellable) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, name, path, interface, method, args, reply_type,
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS, cancellable, &error);
    if (error) g_error_free(error);
    return reply;
}

std::vector<std::string> mpris_names(GDBusConnection* bus, GCancellable* cancellable) {
    std::vector<std::string> names;
    GVariant* reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ListNames", nullptr, G_VARIANT_TYPE("(as)"), cancellable);
    if (!reply) return names;
    GVariantIter* iter = nullptr;
    const char* name = nullptr;
    g_variant_get(reply, "(as)", &iter);
    while (g_variant_iter_loop(iter, "&s", &name))
        if (std::string_view(name).starts_with(MPRIS_PREFIX)) names.emplace_back(name);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return names;
}

std::string string_in(GVariant* dict, const char* key) {
    const char* text = nullptr;
    return g_variant_lookup(dict, key, "&s", &text) ? std::string(text) : std::string();
}

// xesam:artist is a list of names; players show them joined.
std::string artists_in(GVariant* metadata) {
    GVariant* list = g_variant_lookup_value(metadata, "xesam:artist", G_VARIANT_TYPE_STRING_ARRAY);
    if (!list) return string_in(metadata, "xesam:artist");
    std::string joined;
    gsize count = 0;
    const char** names = g_variant_get_strv(list, &count);
    for (gsize i = 0; i < count; ++i) joined.append(i ? ", " : "").append(names[i]);
    g_free(names);
    g_variant_unref(list);
    return joined;
}

std::shared_ptr<MediaSession> read_session(GDBusConnection* bus, const std::string& name,
                                           GCancellable* cancellable) {
    const auto app_id = mpris_app_id(name);
    if (!app_id) return nullptr;
    GVariant* reply =
        call(bus, name.c_str(), "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "GetAll",
             g_variant_new("(s)", "org.mpris.MediaPlayer2.Player"), G_VARIANT_TYPE("(a{sv})"), cancellable);
    if (!reply) return nullptr;
    GVariant* all = g_variant_get_child_value(reply, 0);
    const bool playing = string_in(all, "PlaybackStatus") == "Playing";
    MediaProperties properties;
    std::string art_url;
    if (GVariant* metadata = g_variant_lookup_value(all, "Metadata", G_VARIANT_TYPE_VARDICT)) {
        properties.title = string_in(metadata, "xesam:title");
        properties.artist = artists_in(metadata);
        art_url = string_in(metadata, "mpris:artUrl");
        g_variant_unref(metadata);
    }
    g_variant_unref(all);
    g_variant_unref(reply);
    return std::make_shared<MprisSession>(*app_id, playing, std::move(properties), std::move(art_url));
}

}  // namespace

std::optional<std::string> mpris_app_id(std::string_view bus_name) {
    if (!bus_name.starts_with(MPRIS_PREFIX)) return std::nullopt;
    std::string_view id = bus_name.substr(MPRIS_PREFIX.size());
    if (const auto dot = id.rfind(".instance"); dot != std::string_view::npos) {
        const std::string_view digits = id.substr(dot + 9);
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos)
            id = id.substr(0, dot);
    }
    return std::string(id);
}

std::optional<MediaArtwork> load_mpris_artwork(const std::string& art_url) {
    if (!art_url.starts_with("file://")) return std::nullopt;
    gchar* path = g_filename_from_uri(art_url.c_str(), nullptr, nullptr);
    if (!path) return std::nullopt;
    auto picture = linux_files::load_picture_file(path, ARTWORK_FILE_MAX, ARTWORK_EDGE_MAX);
    g_free(path);
    if (!picture) return std::nullopt;
    return MediaArtwork{.width = picture->width, .height = picture->height, .rgba = std::move(picture->rgba)};
}

MprisSessions::MprisSessions(GDBusConnection* bus)
    : bus_(bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr) {}

std::shared_ptr<AsyncOperation<MediaSessionList>> MprisSessions::request() {
    if (!bus_) return ThreadedOperation<MediaSessionList>::finished(std::nullopt);
    // The work owns its reference, so that it goes also when the work never runs.
    std::shared_ptr<GDBusConnection> bus(G_DBUS_CONNECTION(g_object_ref(bus_.get())), g_object_unref);
    return ThreadedOperation<MediaSessionList>::start([bus](GCancellable* cancellable) {
        MediaSessionList list;
        for (const std::string& name : mpris_names(bus.get(), cancellable)) {
            auto session = read_session(bus.get(), name, cancellable);
            if (!session) continue;
            if (!list.current && session->playing()) list.current = session;
            list.all.push_back(std::move(session));
        }
        return std::optional<MediaSessionList>(std::move(list));
    });
}

}  // namespace zm::platform::linux_dbus
