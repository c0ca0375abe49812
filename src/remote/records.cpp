#include "remote/records.hpp"

#include "remote/builtin_decks.hpp"
#include "remote/remote_state.hpp"

namespace zm::remote {

std::string default_input_device() {
    return "native";
}
std::string default_menu_mode() {
    return "none";
}
std::string default_deck_speed() {
    return "normal";
}

PersistedConfig default_persisted_config() {
    PersistedConfig config;
    config.input_device = default_input_device();
    config.decks = builtin_game_decks();
    return config;
}

RemoteSettings new_remote_runtime() {
    RemoteSettings settings;
    settings.config = default_persisted_config();
    return settings;
}

}  // namespace zm::remote
