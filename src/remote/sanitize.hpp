#pragma once

#include <optional>
#include <vector>

#include "base/json.hpp"
#include "remote/records.hpp"

namespace zm::remote {

// Every macro, deck and shortcut enters through these: texts trimmed and cut, invalid steps
// and actions dropped, missing ids made. nullopt when nothing usable is left.
std::optional<Macro> sanitize_macro(const Json& value);
std::optional<GameDeck> sanitize_game_deck(const Json& value);
std::optional<Shortcut> sanitize_shortcut(const Json& value);

// The kept steps of a steps array: its first 40 elements, each checked on its own.
std::vector<MacroStep> sanitize_steps(const Json& steps);

// Stored records go through the same rules as arriving ones, by way of their JSON form.
std::optional<Macro> resanitize_stored_macro(const Macro& macro);
std::optional<GameDeck> resanitize_stored_deck(const GameDeck& deck);
std::optional<Shortcut> resanitize_stored_shortcut(const Shortcut& shortcut);

}  // namespace zm::remote
