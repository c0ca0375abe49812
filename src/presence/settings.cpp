#include "presence/settings.hpp"

#include <algorithm>
#include <span>

#include "desktop/args.hpp"
#include "presence/text.hpp"

namespace zm::presence {
namespace {

template <class T>
using Read = std::expected<T, std::string>;
using Fail = std::unexpected<std::string>;

Fail wrong_type(const Json& value, std::string_view expected) {
    return Fail(desktop::mismatch_text(value, expected));
}

// A record's members by position: the array form read through the object form's names.
class Members {
public:
    // `least` elements must be there in the array form; more than `names` never may.
    static Read<Members> of(const Json& value, std::span<const std::string_view> names, std::size_t least,
                            std::string_view record) {
        if (value.is_object()) return Members(value);
        if (!value.is_array()) return wrong_type(value, record);
        if (value.size() > names.size())
            return Fail("invalid length " + std::to_string(value.size()) +
                        ", expected fewer elements in array");
        if (value.size() < least)
            return Fail("invalid length " + std::to_string(value.size()) + ", expected " +
                        std::string(record) + " with " + std::to_string(least) + " elements");
        Json object = Json::object();
        for (std::size_t i = 0; i < value.size(); ++i) object[std::string(names[i])] = value[i];
        return Members(std::move(object));
    }

    const Json* find(std::string_view key) const {
        const auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }

private:
    explicit Members(Json object) : object_(std::move(object)) {}
    Json object_;
};

Read<std::string> read_text(const Json& value) {
    if (!value.is_string()) return wrong_type(value, "a string");
    return value.get<std::string>();
}

Read<bool> read_flag(const Json& value) {
    if (!value.is_boolean()) return wrong_type(value, "a boolean");
    return value.get<bool>();
}

Read<std::vector<std::string>> read_texts(const Json& value) {
    if (!value.is_array()) return wrong_type(value, "a sequence");
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const Json& item : value) {
        auto text = read_text(item);
        if (!text) return Fail(text.error());
        out.push_back(std::move(*text));
    }
    return out;
}

constexpr std::string_view RULE_MEMBERS[] = {"exe", "kind", "label"};
constexpr std::string_view CONFIG_MEMBERS[] = {"enabled", "allowedApps", "hiddenApps", "customRules"};

// Reads each present member into its slot; `null_is_absent` decides what a null means.
struct ConfigReader {
    const Members& members;
    bool null_is_absent;

    template <class T, class F>
    std::expected<void, std::string> read(std::string_view key, std::optional<T>& slot, F read_one) const {
        const Json* v = members.find(key);
        if (!v || (null_is_absent && v->is_null())) return {};
        auto value = read_one(*v);
        if (!value) return Fail(value.error());
        slot = std::move(*value);
        return {};
    }
};

Read<PresenceConfigIn> read_members(const Json& value, std::size_t least, std::string_view record,
                                    bool null_is_absent) {
    auto members = Members::of(value, CONFIG_MEMBERS, least, record);
    if (!members) return Fail(members.error());
    const ConfigReader reader{*members, null_is_absent};
    PresenceConfigIn in;
    if (auto r = reader.read("enabled", in.enabled, read_flag); !r) return Fail(r.error());
    if (auto r = reader.read("allowedApps", in.allowed_apps, read_texts); !r) return Fail(r.error());
    if (auto r = reader.read("hiddenApps", in.hidden_apps, read_texts); !r) return Fail(r.error());
    if (auto r = reader.read("customRules", in.custom_rules, read_custom_app_rules); !r)
        return Fail(r.error());
    return in;
}

template <class T>
void take(T& stored, const std::optional<T>& top_level, const std::optional<T>& in_config) {
    if (top_level) {
        stored = *top_level;
    } else if (in_config) {
        stored = *in_config;
    }
}

// Normalised names in order, without empties, repeats or `excluded` ones, at most APP_LIST_MAX.
std::vector<std::string> normalize_app_list(const std::vector<std::string>& names,
                                            const std::vector<std::string>& excluded) {
    std::vector<std::string> out;
    for (const std::string& name : names) {
        if (out.size() >= APP_LIST_MAX) break;
        std::string exe = normalize_exe(name);
        if (exe.empty() || std::ranges::find(out, exe) != out.end() ||
            std::ranges::find(excluded, exe) != excluded.end())
            continue;
        out.push_back(std::move(exe));
    }
    return out;
}

std::vector<CustomAppRule> normalize_rules(const std::vector<CustomAppRule>& rules) {
    std::vector<CustomAppRule> out;
    for (const CustomAppRule& rule : rules) {
        const auto kind = normalize_kind(rule.kind);
        if (!kind) continue;
        CustomAppRule clean{normalize_exe(rule.exe), std::string(*kind), clean_text(rule.label, LABEL_MAX)};
        if (clean.exe.empty() || clean.label.empty()) continue;
        // The later rule for a program wins but keeps the earlier one's place, even at the cap.
        const auto same = std::ranges::find(out, clean.exe, &CustomAppRule::exe);
        if (same != out.end()) {
            *same = std::move(clean);
        } else if (out.size() < CUSTOM_RULES_MAX) {
            out.push_back(std::move(clean));
        }
    }
    return out;
}

}  // namespace

Read<CustomAppRule> read_custom_app_rule(const Json& value) {
    auto members = Members::of(value, RULE_MEMBERS, std::size(RULE_MEMBERS), "struct CustomAppRule");
    if (!members) return Fail(members.error());
    std::string texts[3];
    for (std::size_t i = 0; i < std::size(RULE_MEMBERS); ++i) {
        const Json* v = members->find(RULE_MEMBERS[i]);
        if (!v) return Fail("missing field `" + std::string(RULE_MEMBERS[i]) + "`");
        auto text = read_text(*v);
        if (!text) return Fail(text.error());
        texts[i] = std::move(*text);
    }
    return CustomAppRule{std::move(texts[0]), std::move(texts[1]), std::move(texts[2])};
}

Read<std::vector<CustomAppRule>> read_custom_app_rules(const Json& value) {
    if (!value.is_array()) return wrong_type(value, "a sequence");
    std::vector<CustomAppRule> rules;
    rules.reserve(value.size());
    for (const Json& item : value) {
        auto rule = read_custom_app_rule(item);
        if (!rule) return Fail(rule.error());
        rules.push_back(std::move(*rule));
    }
    return rules;
}

Read<PresenceConfigIn> read_presence_config_in(const Json& value) {
    return read_members(value, std::size(CONFIG_MEMBERS), "struct PresenceConfigIn", true);
}

Read<PresenceConfig> read_presence_config(const Json& value) {
    auto in = read_members(value, 0, "struct PresenceConfig", false);
    if (!in) return Fail(in.error());
    return merge_presence_config(PresenceConfig{}, *in, PresenceConfigIn{});
}

OrderedJson to_json(const CustomAppRule& rule) {
    return OrderedJson{{"exe", rule.exe}, {"kind", rule.kind}, {"label", rule.label}};
}

OrderedJson to_json(const PresenceConfig& config) {
    OrderedJson rules = OrderedJson::array();
    for (const auto& rule : config.custom_rules) rules.push_back(to_json(rule));
    return OrderedJson{
        {"enabled", config.enabled},
        {"allowedApps", config.allowed_apps},
        {"hiddenApps", config.hidden_apps},
        {"customRules", std::move(rules)},
    };
}

PresenceConfig merge_presence_config(PresenceConfig stored, const PresenceConfigIn& config,
                                     const PresenceConfigIn& top_level) {
    take(stored.enabled, top_level.enabled, config.enabled);
    take(stored.allowed_apps, top_level.allowed_apps, config.allowed_apps);
    take(stored.hidden_apps, top_level.hidden_apps, config.hidden_apps);
    take(stored.custom_rules, top_level.custom_rules, config.custom_rules);
    return stored;
}

PresenceConfig normalize_presence_config(const PresenceConfig& config) {
    PresenceConfig out;
    out.enabled = config.enabled;
    out.hidden_apps = normalize_app_list(config.hidden_apps, {});
    out.allowed_apps = normalize_app_list(config.allowed_apps, out.hidden_apps);
    out.custom_rules = normalize_rules(config.custom_rules);
    return out;
}

}  // namespace zm::presence
