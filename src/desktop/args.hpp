#pragma once

#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/fatal.hpp"
#include "base/json.hpp"
#include "desktop/command_table.hpp"
#include "shell/call.hpp"

namespace zm::desktop {

// Reads one record argument (an object or a list of them) into the owner's type, or answers the
// owner's text for what is wrong with it.
using RecordReader = std::function<std::expected<std::any, std::string>(const Json&)>;
// Record readers by argument key, supplied with the command's handler.
using RecordReaders = std::map<std::string, RecordReader, std::less<>>;

// Adapts a typed reader `std::expected<T, std::string>(const Json&)`.
template <class T, class F>
RecordReader record_reader(F read) {
    return [read](const Json& value) -> std::expected<std::any, std::string> {
        auto result = read(value);
        if (!result) return std::unexpected(std::move(result.error()));
        return std::any(std::move(*result));
    };
}

// The arguments of one call, read in table order before the handler runs.
class Args {
public:
    using Value =
        std::variant<std::monostate, std::string, bool, std::uint32_t, std::uint64_t, double, Json,
                     std::vector<std::string>, std::any>;

    // The first argument that cannot be read rejects the call with the "invalid args" text.
    static std::expected<Args, std::string> read(const CommandSpec& row, const shell::Payload& payload,
                                                 const RecordReaders& records = {});

    // A required argument. Asking for a key or type the table does not give is a fault.
    template <class T>
    const T& get(std::string_view key) const {
        const Value& v = slot(key);
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                      std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t> ||
                      std::is_same_v<T, double> || std::is_same_v<T, Json> ||
                      std::is_same_v<T, std::vector<std::string>>) {
            if (const T* value = std::get_if<T>(&v)) return *value;
        } else if (const auto* any = std::get_if<std::any>(&v)) {
            if (const T* value = std::any_cast<T>(any)) return *value;
        }
        fatal("argument `" + std::string(key) + "` read as the wrong type");
    }

    // An optional argument: nullopt when absent or null.
    template <class T>
    std::optional<T> opt(std::string_view key) const {
        if (std::holds_alternative<std::monostate>(slot(key))) return std::nullopt;
        return get<T>(key);
    }

private:
    Args(const CommandSpec& row, std::vector<Value> values) : row_(&row), values_(std::move(values)) {}
    const Value& slot(std::string_view key) const;

    const CommandSpec* row_;
    std::vector<Value> values_;
};

// "invalid args `K` for command `C`: <inner>"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view inner);

// The reader's description of a value of the wrong kind: "invalid type: string \"yes\", expected
// a boolean", or "invalid value: integer `-1`, expected u64" for a number out of range.
std::string mismatch_text(const Json& value, std::string_view expected);

}  // namespace zm::desktop
