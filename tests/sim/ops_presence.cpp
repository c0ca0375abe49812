// Harness operations of the simulated desktop's presence side: the foreground window, the
// secure desktop, programs' names and icons, and media players.
#include "sim/harness.hpp"

namespace zm::sim {
namespace {

using Error = std::unexpected<std::string>;

// {"op":"foreground","hwnd":N|null}: the window with the keyboard focus.
std::expected<void, std::string> foreground(Harness& h, const Json& op) {
    const auto it = op.find("hwnd");
    if (it == op.end() || !(it->is_null() || it->is_number_unsigned()))
        return Error("needs \"hwnd\": N or null");
    h.desktop().desktop_windows.set_foreground(it->is_null() ? std::nullopt
                                                             : std::optional(it->get<platform::WindowId>()));
    return {};
}

// {"op":"secure_desktop","shown":bool}: the lock screen or an elevation prompt has the input.
std::expected<void, std::string> secure_desktop(Harness& h, const Json& op) {
    if (!op.contains("shown") || !op["shown"].is_boolean()) return Error("needs a boolean \"shown\"");
    h.desktop().secure_desktop.set_shown(op["shown"].get<bool>());
    return {};
}

// {"op":"program","exe":"..","name":"..","icon":{"size":N,"bgra":[b,g,r,a]}}: what the program
// the "windows" op started as /usr/bin/<exe> calls itself, and an icon of one colour.
std::expected<void, std::string> program(Harness& h, const Json& op) {
    if (!op.contains("exe") || !op["exe"].is_string()) return Error("needs a text \"exe\"");
    const std::string path = "/usr/bin/" + op["exe"].get<std::string>();
    if (op.contains("name")) {
        if (!op["name"].is_string()) return Error("\"name\" needs a text");
        h.desktop().program_info.set_product_name(path, op["name"].get<std::string>());
    }
    if (op.contains("icon")) {
        const Json& icon = op["icon"];
        if (!icon.is_object() || !icon.contains("size") || !icon["size"].is_number_unsigned() ||
            !icon.contains("bgra") || !icon["bgra"].is_array() || icon["bgra"].size() != 4)
            return Error("\"icon\" needs an unsigned \"size\" and four \"bgra\" bytes");
        const auto size = icon["size"].get<std::uint32_t>();
        if (size > 1024) return Error("\"icon\" is at most 1024 pixels");
        platform::IconImage image{size, size, {}, std::nullopt};
        std::vector<std::uint8_t> colour;
        for (const Json& byte : icon["bgra"]) {
            if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255)
                return Error("\"bgra\" needs bytes");
            colour.push_back(byte.get<std::uint8_t>());
        }
        for (std::uint64_t i = 0; i < std::uint64_t{size} * size; ++i)
            image.bgra.insert(image.bgra.end(), colour.begin(), colour.end());
        h.desktop().program_info.set_icon(path, std::move(image));
    }
    return {};
}

// {"op":"media","players":[{"app_id":"..","title":"..","artist":"..","playing":bool}],
//  "current":N,"mode":"answering"|"never"|"blocking"}: the system's media players; in mode
// "never" no request is answered, in "blocking" requests wait for {"op":"media_release"}.
std::expected<void, std::string> media(Harness& h, const Json& op) {
    SimMediaSessions& sessions = h.desktop().media_sessions;
    if (op.contains("mode")) {
        const std::string mode = op["mode"].is_string() ? op["mode"].get<std::string>() : "";
        if (mode == "answering") {
            sessions.set_mode(SimMediaSessions::Mode::answering);
        } else if (mode == "never") {
            sessions.set_mode(SimMediaSessions::Mode::never);
        } else if (mode == "blocking") {
            sessions.set_mode(SimMediaSessions::Mode::blocking);
        } else {
            return Error("\"mode\" is \"answering\", \"never\" or \"blocking\"");
        }
    }
    if (!op.contains("players")) return {};
    if (!op["players"].is_array()) return Error("\"players\" needs a list");
    std::vector<SimMediaPlayer> players;
    for (const Json& p : op["players"]) {
        if (!p.is_object()) return Error("each player is an object");
        SimMediaPlayer player;
        for (auto [key, field] : {std::pair{"app_id", &player.app_id}, std::pair{"title", &player.title},
                                  std::pair{"artist", &player.artist}}) {
            if (!p.contains(key)) continue;
            if (!p[key].is_string()) return Error(std::string("\"") + key + "\" needs a text");
            *field = p[key].get<std::string>();
        }
        if (p.contains("playing")) {
            if (!p["playing"].is_boolean()) return Error("\"playing\" needs a boolean");
            player.playing = p["playing"].get<bool>();
        }
        players.push_back(std::move(player));
    }
    std::optional<std::size_t> current;
    if (op.contains("current")) {
        if (!op["current"].is_number_unsigned()) return Error("\"current\" needs an index");
        current = op["current"].get<std::size_t>();
    }
    sessions.set_players(std::move(players), current);
    return {};
}

std::expected<void, std::string> media_release(Harness& h, const Json&) {
    h.desktop().media_sessions.release();
    return {};
}

const RegisterOperation FOREGROUND{"foreground", foreground};
const RegisterOperation SECURE_DESKTOP{"secure_desktop", secure_desktop};
const RegisterOperation PROGRAM{"program", program};
const RegisterOperation MEDIA{"media", media};
const RegisterOperation MEDIA_RELEASE{"media_release", media_release};

}  // namespace
}  // namespace zm::sim
