#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace zm::presence {

// Caps of the user's lists; entries beyond them are ignored.
inline constexpr std::size_t APP_LIST_MAX = 120;
inline constexpr std::size_t CUSTOM_RULES_MAX = 50;

// A user's rule: this program is shown as `label`, of the given kind.
struct CustomAppRule {
    std::string exe;
    std::string kind;
    std::string label;

    bool operator==(const CustomAppRule&) const = default;
};

// The user's presence settings; held and saved in their normalised form.
struct PresenceConfig {
    bool enabled = false;
    std::vector<std::string> allowed_apps;  // may be shared although no catalog lists them
    std::vector<std::string> hidden_apps;   // never shown or shared
    std::vector<CustomAppRule> custom_rules;

    bool operator==(const PresenceConfig&) const = default;
};

// A change asked for by the page: an absent member keeps the stored one.
struct PresenceConfigIn {
    std::optional<bool> enabled;
    std::optional<std::vector<std::string>> allowed_apps;
    std::optional<std::vector<std::string>> hidden_apps;
    std::optional<std::vector<CustomAppRule>> custom_rules;
};

// Strict readers: exact key names, exact JSON types, unknown keys ignored. Each record may also
// come as an array of its members in declared order. The error text reads like the JSON
// reader's own ("missing field `label`", "invalid type: null, expected a boolean").
std::expected<CustomAppRule, std::string> read_custom_app_rule(const Json& value);
std::expected<std::vector<CustomAppRule>, std::string> read_custom_app_rules(const Json& value);
// Null members count as absent; the array form has exactly four elements.
std::expected<PresenceConfigIn, std::string> read_presence_config_in(const Json& value);
// The file form: null is an error; the array form may leave out trailing members.
std::expected<PresenceConfig, std::string> read_presence_config(const Json& value);

// Members in declared order; the file's bytes are its compact text.
OrderedJson to_json(const CustomAppRule& rule);
OrderedJson to_json(const PresenceConfig& config);

// Each stored member replaced by the given one; top-level arguments of the command take
// precedence over the same member inside `config`.
PresenceConfig merge_presence_config(PresenceConfig stored, const PresenceConfigIn& config,
                                     const PresenceConfigIn& top_level);

// Lists of comparable exe names without empty or repeated entries (allowed ones never also
// hidden), each capped at APP_LIST_MAX entries taken, and rules with a valid kind, exe and
// label, one per exe (a later rule replaces an earlier one in place), at most
// CUSTOM_RULES_MAX. `enabled` is kept.
PresenceConfig normalize_presence_config(const PresenceConfig& config);

}  // namespace zm::presence
