#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zm::remote {

// PC Remote's settings as kept in "pc-remote.json". Texts are UTF-8; every limit counts
// characters.

struct ComboStep {
    std::vector<std::string> keys;  // 1 to 6 canonical key names, never a blocked combination
    bool operator==(const ComboStep&) const = default;
};
struct KeyStep {
    std::string key;  // one canonical key name
    bool operator==(const KeyStep&) const = default;
};
struct TextStep {
    std::string text;  // 1 to 500 characters, kept as given
    bool operator==(const TextStep&) const = default;
};
struct DelayStep {
    std::uint64_t ms = 0;  // 1 to 5000
    bool operator==(const DelayStep&) const = default;
};
using MacroStep = std::variant<ComboStep, KeyStep, TextStep, DelayStep>;

struct Macro {
    std::string id;                // 1 to 64 characters
    std::string name;              // 1 to 40 characters
    std::vector<MacroStep> steps;  // 1 to 40
    bool operator==(const Macro&) const = default;
};

struct DeckAction {
    std::string id;
    std::string label;             // 1 to 40 characters
    std::string icon;              // 0 to 8 characters
    std::string code;              // 0 to 12 of U, D, L, R
    std::vector<MacroStep> steps;  // 0 to 40; a code or a step is always there
    bool operator==(const DeckAction&) const = default;
};

struct GameDeck {
    std::string id;
    std::string name;                     // 1 to 40 characters
    std::string description;              // 0 to 160 characters
    std::optional<std::string> menu_key;  // "ctrl", "alt", "shift" or "space"
    std::string menu_mode = "none";       // "none", "hold" or "tap"
    std::string speed = "normal";         // "normal", "fast" or "safe"
    std::vector<DeckAction> actions;      // 1 to 40
    bool operator==(const GameDeck&) const = default;
};

struct Shortcut {
    std::string id;
    std::string name;    // 0 to 40 characters
    std::string target;  // 1 to 512 characters
    std::string args;    // 0 to 512 characters
    bool operator==(const Shortcut&) const = default;
};

struct ShutdownTimer {
    double deadline_epoch_s = 0;   // when the shutdown is due
    std::uint64_t duration_s = 0;  // as set, extensions included
    double set_at_epoch_s = 0;     // when it was last set or extended
    bool operator==(const ShutdownTimer&) const = default;
};

inline constexpr std::size_t MAX_MACROS = 60;
inline constexpr std::size_t MAX_DECKS = 24;
inline constexpr std::size_t MAX_SHORTCUTS = 40;

struct PersistedConfig {
    bool enabled = false;
    bool screen_enabled = false;
    bool lan_enabled = false;
    std::string input_device = "native";  // "native" or "virtual"
    std::vector<Macro> macros;
    // Only the file may lack decks (the built-in ones are used then); in memory they are
    // always there.
    std::optional<std::vector<GameDeck>> decks;
    std::vector<Shortcut> shortcuts;
    std::optional<ShutdownTimer> shutdown_timer;
    bool operator==(const PersistedConfig&) const = default;
};

std::string default_input_device();
std::string default_menu_mode();
std::string default_deck_speed();
// All switches off, "native", the built-in decks, nothing else.
PersistedConfig default_persisted_config();

}  // namespace zm::remote
