#pragma once

#include "base/json.hpp"
#include "remote/records.hpp"

namespace zm::remote {

// The JSON form of each record, fields in their declared order. The file is these written
// indented; the main window receives them compact.
OrderedJson serialize_macro_step(const MacroStep& step);
OrderedJson serialize_macro(const Macro& macro);
OrderedJson serialize_deck_action(const DeckAction& action);
OrderedJson serialize_game_deck(const GameDeck& deck);
OrderedJson serialize_shortcut(const Shortcut& shortcut);
OrderedJson serialize_shutdown_timer(const ShutdownTimer& timer);
OrderedJson serialize_persisted_config(const PersistedConfig& config);

// Lists of records as JSON arrays.
OrderedJson serialize_macros(const std::vector<Macro>& macros);
OrderedJson serialize_game_decks(const std::vector<GameDeck>& decks);
OrderedJson serialize_shortcuts(const std::vector<Shortcut>& shortcuts);

}  // namespace zm::remote
