#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "remote/records.hpp"

namespace zm::remote {

// Strict readers of the file form: exact JSON types, required fields present, a key at most
// once per object, nothing after the value. A record may also be an array of its field values
// in declared order. No cleaning: the sanitisers do that afterwards. The error text is for
// diagnosis only.
std::expected<PersistedConfig, std::string> read_persisted_config(std::string_view text);

std::expected<MacroStep, std::string> read_macro_step(const Json& value);
std::expected<Macro, std::string> read_macro(const Json& value);
std::expected<DeckAction, std::string> read_deck_action(const Json& value);
std::expected<GameDeck, std::string> read_game_deck(const Json& value);
std::expected<Shortcut, std::string> read_shortcut(const Json& value);
std::expected<ShutdownTimer, std::string> read_shutdown_timer(const Json& value);

}  // namespace zm::remote
