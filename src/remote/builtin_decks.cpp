#include "remote/builtin_decks.hpp"

namespace zm::remote {
namespace {

DeckAction code_action(const char* id, const char* label, const char* icon, const char* code) {
    return {id, label, icon, code, {}};
}

DeckAction step_action(const char* id, const char* label, const char* icon, MacroStep step) {
    return {id, label, icon, "", {std::move(step)}};
}

}  // namespace

std::vector<GameDeck> builtin_game_decks() {
    GameDeck direction_pad{
        .id = "deck-direction-pad",
        .name = "Direction Pad Combos",
        .description = "Hold menu key and tap directional sequences for co-op action games.",
        .menu_key = "ctrl",
        .menu_mode = "hold",
        .speed = "normal",
        .actions =
            {
                code_action("dpad-resupply", "Supply Drop", "\U0001F4E6", "DDUR"),
                code_action("dpad-beacon", "Signal Beacon", "\U0001F4E1", "UDRU"),
                code_action("dpad-shield", "Barrier Shield", "\U0001F6E1", "UDLR"),
                code_action("dpad-strike", "Precision Strike", "\u26A1", "URDDD"),
                code_action("dpad-flare", "Squad Reinforce", "\U0001F525", "UDRLU"),
            },
    };
    GameDeck coop_keys{
        .id = "deck-coop-keys",
        .name = "Co-op Quick Keys",
        .description = "Voice, ping, overlay, and quick save controls within thumb reach.",
        .menu_key = std::nullopt,
        .menu_mode = "none",
        .speed = "normal",
        .actions =
            {
                step_action("coop-ptt", "Push to Talk", "\U0001F399", KeyStep{"v"}),
                step_action("coop-ping", "Quick Ping", "\U0001F4CD", KeyStep{"q"}),
                step_action("coop-shot", "Screenshot", "\U0001F4F8", ComboStep{{"win", "printscreen"}}),
                step_action("coop-overlay", "Game Bar", "\U0001F3AE", ComboStep{{"win", "g"}}),
                step_action("coop-quicksave", "Quick Save", "\U0001F4BE", KeyStep{"f5"}),
            },
    };
    GameDeck media_window{
        .id = "deck-media-window",
        .name = "Media & Window Deck",
        .description = "Playback transport and quick desktop window snapping.",
        .menu_key = std::nullopt,
        .menu_mode = "none",
        .speed = "normal",
        .actions =
            {
                step_action("mw-playpause", "Play / Pause", "\u23EF", KeyStep{"playpause"}),
                step_action("mw-next", "Next Track", "\u23ED", KeyStep{"nexttrack"}),
                step_action("mw-mute", "Mute Audio", "\U0001F507", KeyStep{"volumemute"}),
                step_action("mw-snap-left", "Snap Left", "\u25E7", ComboStep{{"win", "left"}}),
                step_action("mw-snap-right", "Snap Right", "\u25E8", ComboStep{{"win", "right"}}),
                step_action("mw-switch", "Switch Window", "\U0001FA9F", ComboStep{{"alt", "tab"}}),
            },
    };
    return {std::move(direction_pad), std::move(coop_keys), std::move(media_window)};
}

}  // namespace zm::remote
