#include "remote/record_readers.hpp"

#include <initializer_list>
#include <optional>

namespace zm::remote {
namespace {

template <class T>
using Read = std::expected<T, std::string>;

std::unexpected<std::string> fail(std::string_view key, std::string_view what) {
    return std::unexpected("`" + std::string(key) + "`: " + std::string(what));
}

// Whole and not negative: 600.5, -1 and "600" are all refused.
Read<std::uint64_t> whole_value(std::string_view key, const Json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return fail(key, "expected a non-negative integer");
}

// A record's fields by name, from its object form or its array form.
class Fields {
  public:
    static Read<Fields> of(const Json& value, std::initializer_list<std::string_view> names,
                           std::string_view record) {
        if (value.is_object()) return Fields(value);
        if (!value.is_array()) return std::unexpected(std::string(record) + " must be an object");
        if (value.size() > names.size()) return std::unexpected(std::string(record) + " has too many fields");
        Json object = Json::object();
        auto name = names.begin();
        for (const Json& field : value) object[std::string(*name++)] = field;
        return Fields(std::move(object));
    }

    // nullptr when absent.
    const Json* find(std::string_view key) const {
        const auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }

    Read<bool> flag(std::string_view key, bool fallback) const {
        const Json* v = find(key);
        if (!v) return fallback;
        if (!v->is_boolean()) return fail(key, "expected a boolean");
        return v->get<bool>();
    }

    Read<std::string> text(std::string_view key, std::optional<std::string> fallback = std::nullopt) const {
        const Json* v = find(key);
        if (!v) {
            if (fallback) return *fallback;
            return fail(key, "missing");
        }
        if (!v->is_string()) return fail(key, "expected a string");
        return v->get<std::string>();
    }

    Read<std::optional<std::string>> optional_text(std::string_view key) const {
        const Json* v = find(key);
        if (!v || v->is_null()) return std::nullopt;
        if (!v->is_string()) return fail(key, "expected a string or null");
        return v->get<std::string>();
    }

    Read<std::uint64_t> whole(std::string_view key) const {
        const Json* v = find(key);
        if (!v) return fail(key, "missing");
        return whole_value(key, *v);
    }

    Read<double> number(std::string_view key) const {
        const Json* v = find(key);
        if (!v) return fail(key, "missing");
        if (!v->is_number()) return fail(key, "expected a number");
        return v->get<double>();
    }

    // A list of records; absent is the fallback when there is one.
    template <class T, class F>
    Read<std::vector<T>> list(std::string_view key, F read_one, bool required) const {
        const Json* v = find(key);
        if (!v) {
            if (required) return fail(key, "missing");
            return std::vector<T>{};
        }
        return list_of<T>(key, *v, read_one);
    }

    template <class T, class F>
    static Read<std::vector<T>> list_of(std::string_view key, const Json& v, F read_one) {
        if (!v.is_array()) return fail(key, "expected an array");
        std::vector<T> out;
        for (const Json& item : v) {
            auto one = read_one(item);
            if (!one) return fail(key, one.error());
            out.push_back(std::move(*one));
        }
        return out;
    }

  private:
    explicit Fields(Json object) : object_(std::move(object)) {}
    Json object_;
};

// Unwraps a field read or returns its error from the enclosing reader.
#define ZM_TRY(var, expr)                                        \
    auto var##_read = (expr);                                    \
    if (!var##_read) return std::unexpected(var##_read.error()); \
    auto var = std::move(*var##_read)

}  // namespace

Read<MacroStep> read_macro_step(const Json& value) {
    std::optional<std::string> type;
    Json field;
    if (value.is_array()) {
        if (value.size() != 2 || !value[0].is_string())
            return std::unexpected("a step array is [type, field]");
        type = value[0].get<std::string>();
        field = value[1];
    }
    if (value.is_object()) {
        const auto t = value.find("type");
        if (t == value.end() || !t->is_string()) return std::unexpected("a step needs a string `type`");
        type = t->get<std::string>();
    }
    if (!type) return std::unexpected("a step must be an object");
    // In the object form the variant's field sits beside `type`.
    auto get = [&](const char* key) -> const Json* {
        if (value.is_array()) return &field;
        const auto it = value.find(key);
        return it == value.end() ? nullptr : &*it;
    };
    if (*type == "combo") {
        const Json* keys = get("keys");
        if (!keys) return fail("keys", "missing");
        ZM_TRY(list, Fields::list_of<std::string>("keys", *keys, [](const Json& k) -> Read<std::string> {
                   if (!k.is_string()) return std::unexpected("expected a string");
                   return k.get<std::string>();
               }));
        return ComboStep{std::move(list)};
    }
    if (*type == "key" || *type == "text") {
        const char* key = type->c_str();
        const Json* text = get(key);
        if (!text) return fail(key, "missing");
        if (!text->is_string()) return fail(key, "expected a string");
        if (*type == "key") return KeyStep{text->get<std::string>()};
        return TextStep{text->get<std::string>()};
    }
    if (*type == "delay") {
        const Json* ms = get("ms");
        if (!ms) return fail("ms", "missing");
        ZM_TRY(whole, whole_value("ms", *ms));
        return DelayStep{whole};
    }
    return std::unexpected("unknown step type \"" + *type + "\"");
}

Read<Macro> read_macro(const Json& value) {
    ZM_TRY(f, Fields::of(value, {"id", "name", "steps"}, "a macro"));
    ZM_TRY(id, f.text("id"));
    ZM_TRY(name, f.text("name"));
    ZM_TRY(steps, f.list<MacroStep>("steps", read_macro_step, true));
    return Macro{std::move(id), std::move(name), std::move(steps)};
}

Read<DeckAction> read_deck_action(const Json& value) {
    ZM_TRY(f, Fields::of(value, {"id", "label", "icon", "code", "steps"}, "a deck action"));
    ZM_TRY(id, f.text("id"));
    ZM_TRY(label, f.text("label"));
    ZM_TRY(icon, f.text("icon", ""));
    ZM_TRY(code, f.text("code", ""));
    ZM_TRY(steps, f.list<MacroStep>("steps", read_macro_step, false));
    return DeckAction{std::move(id), std::move(label), std::move(icon), std::move(code), std::move(steps)};
}

Read<GameDeck> read_game_deck(const Json& value) {
    ZM_TRY(f, Fields::of(value, {"id", "name", "description", "menuKey", "menuMode", "speed", "actions"},
                         "a deck"));
    ZM_TRY(id, f.text("id"));
    ZM_TRY(name, f.text("name"));
    ZM_TRY(description, f.text("description", ""));
    ZM_TRY(menu_key, f.optional_text("menuKey"));
    ZM_TRY(menu_mode, f.text("menuMode", default_menu_mode()));
    ZM_TRY(speed, f.text("speed", default_deck_speed()));
    ZM_TRY(actions, f.list<DeckAction>("actions", read_deck_action, true));
    return GameDeck{std::move(id),        std::move(name),  std::move(description), std::move(menu_key),
                    std::move(menu_mode), std::move(speed), std::move(actions)};
}

Read<Shortcut> read_shortcut(const Json& value) {
    ZM_TRY(f, Fields::of(value, {"id", "name", "target", "args"}, "a shortcut"));
    ZM_TRY(id, f.text("id"));
    ZM_TRY(name, f.text("name"));
    ZM_TRY(target, f.text("target"));
    ZM_TRY(args, f.text("args", ""));
    return Shortcut{std::move(id), std::move(name), std::move(target), std::move(args)};
}

Read<ShutdownTimer> read_shutdown_timer(const Json& value) {
    ZM_TRY(f, Fields::of(value, {"deadlineEpochS", "durationS", "setAtEpochS"}, "a shutdown timer"));
    ZM_TRY(deadline, f.number("deadlineEpochS"));
    ZM_TRY(duration, f.whole("durationS"));
    ZM_TRY(set_at, f.number("setAtEpochS"));
    return ShutdownTimer{deadline, duration, set_at};
}

Read<PersistedConfig> read_persisted_config(std::string_view text) {
    ZM_TRY(root, parse_json_strict(text));
    ZM_TRY(f, Fields::of(root,
                         {"enabled", "screenEnabled", "lanEnabled", "inputDevice", "macros", "decks",
                          "shortcuts", "shutdownTimer"},
                         "the settings"));
    PersistedConfig config;
    ZM_TRY(enabled, f.flag("enabled", false));
    ZM_TRY(screen, f.flag("screenEnabled", false));
    ZM_TRY(lan, f.flag("lanEnabled", false));
    ZM_TRY(device, f.text("inputDevice", default_input_device()));
    ZM_TRY(macros, f.list<Macro>("macros", read_macro, false));
    ZM_TRY(shortcuts, f.list<Shortcut>("shortcuts", read_shortcut, false));
    config.enabled = enabled;
    config.screen_enabled = screen;
    config.lan_enabled = lan;
    config.input_device = std::move(device);
    config.macros = std::move(macros);
    config.shortcuts = std::move(shortcuts);
    if (const Json* decks = f.find("decks"); decks && !decks->is_null()) {
        ZM_TRY(list, Fields::list_of<GameDeck>("decks", *decks, read_game_deck));
        config.decks = std::move(list);
    }
    if (const Json* timer = f.find("shutdownTimer"); timer && !timer->is_null()) {
        ZM_TRY(read, read_shutdown_timer(*timer));
        config.shutdown_timer = read;
    }
    return config;
}

#undef ZM_TRY

}  // namespace zm::remote
