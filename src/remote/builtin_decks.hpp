#pragma once

#include <vector>

#include "remote/records.hpp"

namespace zm::remote {

// The three decks PC Remote ships, so the phone's deck tab is useful before the user builds
// one. Each call builds new records.
std::vector<GameDeck> builtin_game_decks();

}  // namespace zm::remote
