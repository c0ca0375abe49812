#include "remote/record_writers.hpp"

namespace zm::remote {
namespace {

template <class T, class F>
OrderedJson array_of(const std::vector<T>& items, F write) {
    OrderedJson out = OrderedJson::array();
    for (const T& item : items) out.push_back(write(item));
    return out;
}

struct StepWriter {
    OrderedJson operator()(const ComboStep& s) const { return {{"type", "combo"}, {"keys", s.keys}}; }
    OrderedJson operator()(const KeyStep& s) const { return {{"type", "key"}, {"key", s.key}}; }
    OrderedJson operator()(const TextStep& s) const { return {{"type", "text"}, {"text", s.text}}; }
    OrderedJson operator()(const DelayStep& s) const { return {{"type", "delay"}, {"ms", s.ms}}; }
};

OrderedJson steps_json(const std::vector<MacroStep>& steps) {
    return array_of(steps, serialize_macro_step);
}

}  // namespace

OrderedJson serialize_macro_step(const MacroStep& step) {
    return std::visit(StepWriter{}, step);
}

OrderedJson serialize_macro(const Macro& m) {
    return {{"id", m.id}, {"name", m.name}, {"steps", steps_json(m.steps)}};
}

OrderedJson serialize_deck_action(const DeckAction& a) {
    return {
        {"id", a.id}, {"label", a.label}, {"icon", a.icon}, {"code", a.code}, {"steps", steps_json(a.steps)}};
}

OrderedJson serialize_game_deck(const GameDeck& d) {
    return {
        {"id", d.id},
        {"name", d.name},
        {"description", d.description},
        {"menuKey", d.menu_key ? OrderedJson(*d.menu_key) : OrderedJson(nullptr)},
        {"menuMode", d.menu_mode},
        {"speed", d.speed},
        {"actions", array_of(d.actions, serialize_deck_action)},
    };
}

OrderedJson serialize_shortcut(const Shortcut& s) {
    return {{"id", s.id}, {"name", s.name}, {"target", s.target}, {"args", s.args}};
}

OrderedJson serialize_shutdown_timer(const ShutdownTimer& t) {
    return {{"deadlineEpochS", t.deadline_epoch_s},
            {"durationS", t.duration_s},
            {"setAtEpochS", t.set_at_epoch_s}};
}

OrderedJson serialize_macros(const std::vector<Macro>& macros) {
    return array_of(macros, serialize_macro);
}
OrderedJson serialize_game_decks(const std::vector<GameDeck>& decks) {
    return array_of(decks, serialize_game_deck);
}
OrderedJson serialize_shortcuts(const std::vector<Shortcut>& shortcuts) {
    return array_of(shortcuts, serialize_shortcut);
}

OrderedJson serialize_persisted_config(const PersistedConfig& c) {
    return {
        {"enabled", c.enabled},
        {"screenEnabled", c.screen_enabled},
        {"lanEnabled", c.lan_enabled},
        {"inputDevice", c.input_device},
        {"macros", serialize_macros(c.macros)},
        {"decks", c.decks ? serialize_game_decks(*c.decks) : OrderedJson(nullptr)},
        {"shortcuts", serialize_shortcuts(c.shortcuts)},
        {"shutdownTimer",
         c.shutdown_timer ? serialize_shutdown_timer(*c.shutdown_timer) : OrderedJson(nullptr)},
    };
}

}  // namespace zm::remote
