#pragma once

#include <gio/gio.h>

#include <cstddef>

#include "platform/linux/gobject_ptr.hpp"
#include "platform/media_sessions.hpp"

namespace zm::platform::linux_dbus {

// Cover art is read only from local files no larger than this, and decoded to at most
// ARTWORK_EDGE_MAX pixels a side.
inline constexpr std::size_t ARTWORK_FILE_MAX = 4 * 1024 * 1024;
inline constexpr int ARTWORK_EDGE_MAX = 512;

// The media players of the session bus (MPRIS): every org.mpris.MediaPlayer2.* name is a session,
// the first one "Playing" is the current one. Each request asks the bus afresh on a thread of
// its own; a session's properties are those the request saw.
class MprisSessions final : public MediaSessions {
public:
    // bus: the session bus, or null when there is none (every request then fails).
    explicit MprisSessions(GDBusConnection* bus);

    std::shared_ptr<AsyncOperation<MediaSessionList>> request() override;

private:
    linux_glib::GObjectPtr<GDBusConnection> bus_;
};

// The application behind a player's bus name: the part after "org.mpris.MediaPlayer2.", without
// the ".instance<pid>" a player adds when it runs more than once; none for other names.
std::optional<std::string> mpris_app_id(std::string_view bus_name);

// Cover art from an "mpris:artUrl": only a file:// URL naming a regular file of at most
// ARTWORK_FILE_MAX bytes; a player's web address is never fetched.
std::optional<MediaArtwork> load_mpris_artwork(const std::string& art_url);

}  // namespace zm::platform::linux_dbus
