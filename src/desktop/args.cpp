#include "desktop/args.hpp"

#include <cmath>
#include <limits>

#include "base/utf8.hpp"

namespace zm::desktop {
namespace {

// Shown values are cut so that an error never carries a page's whole payload back.
constexpr std::size_t SHOWN_TEXT_MAX = 100;

std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "boolean `" + dump(value) + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + dump(value) + "`";
        case Json::value_t::number_float: return "floating point `" + dump(value) + "`";
        case Json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            const std::string shown = utf8::make_valid(text);
            const auto clipped = utf8::clip(shown, SHOWN_TEXT_MAX);
            return "string " + dump(Json(std::string(clipped) + (clipped.size() < shown.size() ? "…" : "")));
        }
        case Json::value_t::array: return "sequence";
        default: return "map";
    }
}

using Result = std::expected<Args::Value, std::string>;

Result read_unsigned(const Json& value, std::uint64_t max, std::string_view expected) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > max) return std::unexpected("invalid value: " + describe(value) + ", expected " + std::string(expected));
        if (max == std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
        return n;
    }
    if (value.is_number_integer())  // only negative numbers stay signed
        return std::unexpected("invalid value: " + describe(value) + ", expected " + std::string(expected));
    return std::unexpected(mismatch_text(value, expected));
}

Result read_kind(const ArgSpec& arg, const Json& value, const RecordReaders& records) {
    switch (arg.kind) {
        case ArgKind::text:
            if (value.is_string()) return value.get<std::string>();
            return std::unexpected(mismatch_text(value, "a string"));
        case ArgKind::flag:
            if (value.is_boolean()) return value.get<bool>();
            return std::unexpected(mismatch_text(value, "a boolean"));
        case ArgKind::u32: return read_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32");
        case ArgKind::u64: return read_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
        case ArgKind::number:
            if (value.is_number()) return value.get<double>();
            return std::unexpected(mismatch_text(value, "f64"));
        case ArgKind::value: return value;
        case ArgKind::text_list: {
            if (!value.is_array()) return std::unexpected(mismatch_text(value, "a sequence"));
            std::vector<std::string> texts;
            for (const auto& item : value) {
                if (!item.is_string()) return std::unexpected(mismatch_text(item, "a string"));
                texts.push_back(item.get<std::string>());
            }
            return texts;
        }
        case ArgKind::record:
        case ArgKind::record_list: {
            const auto reader = records.find(arg.key);
            if (reader == records.end()) fatal("no reader for record argument `" + std::string(arg.key) + "`");
            auto record = reader->second(value);
            if (!record) return std::unexpected(std::move(record.error()));
            return std::move(*record);
        }
    }
    fatal("unknown argument kind");
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view inner) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(inner);
}

std::string mismatch_text(const Json& value, std::string_view expected) {
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::expected<Args, std::string> Args::read(const CommandSpec& row, const shell::Payload& payload,
                                            const RecordReaders& records) {
    std::vector<Value> values;
    values.reserve(row.args.size());
    const Json* object = std::get_if<Json>(&payload);
    for (const ArgSpec& arg : row.args) {
        const auto fail = [&](std::string_view inner) {
            return std::unexpected(invalid_args_text(arg.key, row.name, inner));
        };
        if (!object) {
            return fail("command " + std::string(row.name) + " expected a value for key " + std::string(arg.key) +
                        " but the IPC call used a bytes payload");
        }
        const Json* value = nullptr;
        if (object->is_object()) {
            const auto it = object->find(arg.key);
            if (it != object->end()) value = &*it;
        }
        if (!value) {
            if (!arg.optional)
                return fail("command " + std::string(row.name) + " missing required key " + std::string(arg.key));
            values.emplace_back(std::monostate{});
            continue;
        }
        if (arg.optional && value->is_null()) {
            values.emplace_back(std::monostate{});
            continue;
        }
        auto read = read_kind(arg, *value, records);
        if (!read) return fail(read.error());
        values.push_back(std::move(*read));
    }
    return Args(row, std::move(values));
}

const Args::Value& Args::slot(std::string_view key) const {
    for (std::size_t i = 0; i < row_->args.size(); ++i)
        if (row_->args[i].key == key) return values_[i];
    fatal("command `" + std::string(row_->name) + "` has no argument `" + std::string(key) + "`");
}

}  // namespace zm::desktop
