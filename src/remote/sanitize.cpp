#include "remote/sanitize.hpp"

#include <cmath>
#include <limits>

#include "remote/key_names.hpp"
#include "remote/record_text.hpp"
#include "remote/record_writers.hpp"

namespace zm::remote {
namespace {

constexpr std::size_t MAX_STEPS = 40;
constexpr std::size_t MAX_ACTIONS = 40;
constexpr std::uint64_t MAX_DELAY_MS = 5000;
constexpr std::size_t MAX_TEXT_STEP = 500;

// A delay's milliseconds: whole numbers as given, other numbers rounded (halves away from
// zero) into the unsigned range.
std::optional<std::uint64_t> delay_ms(const Json& ms) {
    if (ms.is_number_unsigned()) return ms.get<std::uint64_t>();
    if (!ms.is_number()) return std::nullopt;
    const double rounded = std::round(ms.get<double>());
    if (!(rounded > 0)) return 0;
    if (rounded >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(rounded);
}

std::optional<MacroStep> sanitize_step(const Json& step) {
    if (!step.is_object()) return std::nullopt;
    const std::string type = folded_json_word(member(step, "type"));
    if (type == "combo") {
        std::vector<std::string> names;
        for (const Json& key : member(step, "keys").is_array() ? member(step, "keys") : Json::array())
            if (key.is_string()) names.push_back(key.get<std::string>());
        auto keys = canonical_key_list(names);
        if (keys.empty() || is_blocked_combo(keys)) return std::nullopt;
        return ComboStep{std::move(keys)};
    }
    if (type == "key") {
        const Json& key = member(step, "key");
        if (!key.is_string()) return std::nullopt;
        auto canonical = canonical_key_name(key.get_ref<const std::string&>());
        if (!canonical) return std::nullopt;
        return KeyStep{std::move(*canonical)};
    }
    if (type == "text") {
        const Json& text = member(step, "text");
        std::string kept =
            text.is_string() ? cut_text(text.get_ref<const std::string&>(), MAX_TEXT_STEP) : "";
        if (kept.empty()) return std::nullopt;
        return TextStep{std::move(kept)};
    }
    if (type == "delay") {
        const auto ms = delay_ms(member(step, "ms"));
        if (!ms || *ms == 0) return std::nullopt;
        return DelayStep{std::min(*ms, MAX_DELAY_MS)};
    }
    return std::nullopt;
}

// The value of the key, or of its older spelling only when the key itself is not there.
const Json& with_alias(const Json& object, std::string_view key, std::string_view alias) {
    return object.contains(key) ? member(object, key) : member(object, alias);
}

std::optional<std::string> menu_key(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    auto canonical = canonical_key_name(value.get_ref<const std::string&>());
    if (canonical &&
        (*canonical == "ctrl" || *canonical == "alt" || *canonical == "shift" || *canonical == "space"))
        return canonical;
    return std::nullopt;
}

std::optional<DeckAction> sanitize_action(const Json& action) {
    if (!action.is_object()) return std::nullopt;
    std::string label = clip_text(member(action, "label"), 40);
    if (label.empty()) return std::nullopt;
    DeckAction out{
        .id = record_id(member(action, "id")),
        .label = std::move(label),
        .icon = clip_text(member(action, "icon"), 8),
        .code = {},
        .steps = {},
    };
    const Json& code = member(action, "code");
    if (code.is_string()) out.code = keep_direction_letters(code.get_ref<const std::string&>(), 12);
    if (member(action, "steps").is_array()) out.steps = sanitize_steps(member(action, "steps"));
    if (out.code.empty() && out.steps.empty()) return std::nullopt;
    return out;
}

// The first `limit` elements of an array.
template <class F>
void for_first(const Json& array, std::size_t limit, F f) {
    std::size_t seen = 0;
    for (const Json& element : array) {
        if (seen++ == limit) break;
        f(element);
    }
}

}  // namespace

std::vector<MacroStep> sanitize_steps(const Json& steps) {
    std::vector<MacroStep> kept;
    for_first(steps, MAX_STEPS, [&](const Json& step) {
        if (auto clean = sanitize_step(step)) kept.push_back(std::move(*clean));
    });
    return kept;
}

std::optional<Macro> sanitize_macro(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    std::string name = clip_text(member(value, "name"), 40);
    if (name.empty() || !member(value, "steps").is_array()) return std::nullopt;
    auto steps = sanitize_steps(member(value, "steps"));
    if (steps.empty()) return std::nullopt;
    return Macro{record_id(member(value, "id")), std::move(name), std::move(steps)};
}

std::optional<GameDeck> sanitize_game_deck(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    std::string name = clip_text(member(value, "name"), 40);
    if (name.empty()) return std::nullopt;
    GameDeck deck{
        .id = record_id(member(value, "id")),
        .name = std::move(name),
        .description = clip_text(member(value, "description"), 160),
        .menu_key = menu_key(with_alias(value, "menuKey", "menu_key")),
        .menu_mode = default_menu_mode(),
        .speed = default_deck_speed(),
        .actions = {},
    };
    if (const std::string mode = folded_json_word(with_alias(value, "menuMode", "menu_mode"));
        mode == "hold" || mode == "tap")
        deck.menu_mode = mode;
    if (const std::string speed = folded_json_word(member(value, "speed"));
        speed == "fast" || speed == "safe")
        deck.speed = speed;
    const Json& actions = member(value, "actions");
    if (!actions.is_array()) return std::nullopt;
    for_first(actions, MAX_ACTIONS, [&](const Json& action) {
        if (auto clean = sanitize_action(action)) deck.actions.push_back(std::move(*clean));
    });
    if (deck.actions.empty()) return std::nullopt;
    return deck;
}

std::optional<Shortcut> sanitize_shortcut(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    std::string target = clip_text(member(value, "target"), 512);
    if (target.empty()) return std::nullopt;
    std::string name = clip_text(member(value, "name"), std::numeric_limits<std::size_t>::max());
    if (name.empty()) {
        const auto slash = target.find_last_of("\\/");
        name = slash == std::string::npos ? target : target.substr(slash + 1);
    }
    return Shortcut{
        .id = record_id(member(value, "id")),
        .name = cut_text(name, 40),
        .target = std::move(target),
        .args = clip_text(member(value, "args"), 512),
    };
}

std::optional<Macro> resanitize_stored_macro(const Macro& macro) {
    return sanitize_macro(Json(serialize_macro(macro)));
}

std::optional<GameDeck> resanitize_stored_deck(const GameDeck& deck) {
    return sanitize_game_deck(Json(serialize_game_deck(deck)));
}

std::optional<Shortcut> resanitize_stored_shortcut(const Shortcut& shortcut) {
    return sanitize_shortcut(Json(serialize_shortcut(shortcut)));
}

}  // namespace zm::remote
