#include "remote_screen/records.hpp"

#include <array>
#include <limits>
#include <span>
#include <variant>

#include "desktop/args.hpp"

namespace zm::remote_screen {
namespace {

template <class T>
using Read = std::expected<T, std::string>;

using desktop::mismatch_text;

std::unexpected<std::string> out_of_range(const Json& value, std::string_view expected) {
    return std::unexpected("invalid value: integer `" + dump(value) + "`, expected " + std::string(expected));
}

// A JSON integer within [min, max]; a fraction or exponent is refused, not rounded.
template <class T>
Read<T> read_integer(const Json& value, std::string_view expected) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return out_of_range(value, expected);
        return static_cast<T>(n);
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()))
            return out_of_range(value, expected);
        return static_cast<T>(n);
    }
    return std::unexpected(mismatch_text(value, expected));
}

Read<double> read_number(const Json& value) {
    if (value.is_number()) return value.get<double>();
    return std::unexpected(mismatch_text(value, "f64"));
}
Read<bool> read_flag(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    return std::unexpected(mismatch_text(value, "a boolean"));
}
Read<std::string> read_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return std::unexpected(mismatch_text(value, "a string"));
}

// Reads one field into its member; the member's type says what the JSON value must be.
template <class T>
Read<T> read_as(const Json& value) {
    if constexpr (std::is_same_v<T, double>) return read_number(value);
    if constexpr (std::is_same_v<T, bool>) return read_flag(value);
    if constexpr (std::is_same_v<T, std::string>) return read_text(value);
    if constexpr (std::is_same_v<T, std::uint8_t>) return read_integer<T>(value, "u8");
    if constexpr (std::is_same_v<T, std::int32_t>) return read_integer<T>(value, "i32");
    if constexpr (std::is_same_v<T, std::uint32_t>) return read_integer<T>(value, "u32");
    if constexpr (std::is_same_v<T, std::uint64_t>) return read_integer<T>(value, "u64");
}

// ---- The tagged input records ----

using Member =
    std::variant<double InputRecord::*, bool InputRecord::*, std::string InputRecord::*,
                 std::uint8_t InputRecord::*, std::int32_t InputRecord::*, std::uint64_t InputRecord::*>;

struct Field {
    std::string_view name;
    Member member;
    bool optional = false;
};

struct Variant {
    std::string_view tag;
    std::string_view description;  // "struct variant RemoteScreenInput::Move"
    std::span<const Field> fields;
};

constexpr bool OPT = true;
const Field XY[] = {{"x", &InputRecord::x}, {"y", &InputRecord::y}};
const Field XYB[] = {{"x", &InputRecord::x}, {"y", &InputRecord::y}, {"b", &InputRecord::b}};
const Field TAP[] = {{"x", &InputRecord::x},
                     {"y", &InputRecord::y},
                     {"b", &InputRecord::b},
                     {"double", &InputRecord::double_click, OPT}};
const Field WHEEL[] = {
    {"x", &InputRecord::x}, {"y", &InputRecord::y}, {"dx", &InputRecord::dx}, {"dy", &InputRecord::dy}};
const Field KEY[] = {{"code", &InputRecord::code},
                     {"down", &InputRecord::down},
                     {"ctrl", &InputRecord::ctrl, OPT},
                     {"alt", &InputRecord::alt, OPT}};
const Field ACTION[] = {{"action", &InputRecord::action}};
const Field TEXT[] = {{"text", &InputRecord::text}};
const Field INDEX[] = {{"index", &InputRecord::index}};

const Variant SCREEN_VARIANTS[] = {
    {"move", "struct variant RemoteScreenInput::Move", XY},
    {"down", "struct variant RemoteScreenInput::Down", XYB},
    {"up", "struct variant RemoteScreenInput::Up", XYB},
    {"tap", "struct variant RemoteScreenInput::Tap", TAP},
    {"wheel", "struct variant RemoteScreenInput::Wheel", WHEEL},
    {"key", "struct variant RemoteScreenInput::Key", KEY},
    {"shortcut", "struct variant RemoteScreenInput::Shortcut", ACTION},
    {"clip", "struct variant RemoteScreenInput::Clip", TEXT},
    {"setMonitor", "struct variant RemoteScreenInput::SetMonitor", INDEX},
    {"releaseAll", "unit variant RemoteScreenInput::ReleaseAll", {}},
};
const Variant PACKET_VARIANTS[] = {
    {"move", "struct variant InputPacket::Move", XY},
    {"down", "struct variant InputPacket::Down", XYB},
    {"up", "struct variant InputPacket::Up", XYB},
    {"wheel", "struct variant InputPacket::Wheel", WHEEL},
    {"key", "struct variant InputPacket::Key", KEY},
    {"text", "struct variant InputPacket::Text", TEXT},
    {"releaseAll", "unit variant InputPacket::ReleaseAll", {}},
};

Read<void> read_field(InputRecord& record, const Field& field, const Json& value) {
    return std::visit(
        [&](auto member) -> Read<void> {
            using T = std::remove_reference_t<decltype(record.*member)>;
            auto read = read_as<T>(value);
            if (!read) return std::unexpected(std::move(read.error()));
            record.*member = std::move(*read);
            return {};
        },
        field.member);
}

Read<const Variant*> find_variant(std::span<const Variant> variants, const Json& tag) {
    if (!tag.is_string()) return std::unexpected(mismatch_text(tag, "variant identifier"));
    const auto& name = tag.get_ref<const std::string&>();
    for (const Variant& v : variants)
        if (v.tag == name) return &v;
    std::string expected;
    for (const Variant& v : variants) expected += (expected.empty() ? "`" : ", `") + std::string(v.tag) + "`";
    return std::unexpected("unknown variant `" + name + "`, expected one of " + expected);
}

Read<InputRecord> read_tagged(const Json& value, std::span<const Variant> variants,
                              std::string_view enum_name) {
    InputRecord record;
    if (value.is_array()) {
        if (value.empty()) return std::unexpected("invalid length 0, expected " + std::string(enum_name));
        auto variant = find_variant(variants, value[0]);
        if (!variant) return std::unexpected(std::move(variant.error()));
        const auto& fields = (*variant)->fields;
        std::size_t required = 0;
        for (const Field& f : fields) required += f.optional ? 0 : 1;
        const std::size_t given = value.size() - 1;
        if (given < required || given > fields.size())
            return std::unexpected("invalid length " + std::to_string(given) + ", expected " +
                                   std::string((*variant)->description) + " with " +
                                   std::to_string(fields.size()) + " elements");
        record.t = (*variant)->tag;
        for (std::size_t i = 0; i < given; ++i)
            if (auto read = read_field(record, fields[i], value[i + 1]); !read)
                return std::unexpected(read.error());
        return record;
    }
    if (!value.is_object()) return std::unexpected(mismatch_text(value, enum_name));
    const auto tag = value.find("t");
    if (tag == value.end()) return std::unexpected(std::string("missing field `t`"));
    auto variant = find_variant(variants, *tag);
    if (!variant) return std::unexpected(std::move(variant.error()));
    record.t = (*variant)->tag;
    for (const Field& field : (*variant)->fields) {
        const auto member = value.find(field.name);
        if (member == value.end()) {
            if (field.optional) continue;
            return std::unexpected("missing field `" + std::string(field.name) + "`");
        }
        if (auto read = read_field(record, field, *member); !read) return std::unexpected(read.error());
    }
    return record;
}

// ---- The settings patch ----

constexpr std::array<std::string_view, 6> PATCH_FIELDS{"monitorIndex", "maxWidth",    "quality",
                                                       "fps",          "pixelFormat", "force"};

template <class T>
Read<void> read_optional(const Json* value, std::optional<T>& out) {
    if (!value || value->is_null()) return {};
    auto read = read_as<T>(*value);
    if (!read) return std::unexpected(std::move(read.error()));
    out = std::move(*read);
    return {};
}

}  // namespace

Read<RemoteScreenInput> read_remote_screen_input(const Json& value) {
    return read_tagged(value, SCREEN_VARIANTS, "internally tagged enum RemoteScreenInput");
}

Read<InputPacket> read_input_packet(const Json& value) {
    return read_tagged(value, PACKET_VARIANTS, "internally tagged enum InputPacket");
}

Read<StreamConfigPatch> read_stream_config_patch(const Json& value) {
    std::array<const Json*, PATCH_FIELDS.size()> given{};
    if (value.is_array()) {
        if (value.size() != PATCH_FIELDS.size())
            return std::unexpected("invalid length " + std::to_string(value.size()) +
                                   ", expected struct StreamConfigPatch with 6 elements");
        for (std::size_t i = 0; i < given.size(); ++i) given[i] = &value[i];
    } else if (value.is_object()) {
        for (std::size_t i = 0; i < given.size(); ++i) {
            const auto it = value.find(PATCH_FIELDS[i]);
            if (it != value.end()) given[i] = &*it;
        }
    } else {
        return std::unexpected(mismatch_text(value, "struct StreamConfigPatch"));
    }
    StreamConfigPatch patch;
    Read<void> read = read_optional(given[0], patch.monitor_index);
    if (read) read = read_optional(given[1], patch.max_width);
    if (read) read = read_optional(given[2], patch.quality);
    if (read) read = read_optional(given[3], patch.fps);
    if (read) read = read_optional(given[4], patch.pixel_format);
    if (read) read = read_optional(given[5], patch.force);
    if (!read) return std::unexpected(std::move(read.error()));
    return patch;
}

Read<StreamConfigPatch> read_stream_config_patch(std::string_view text) {
    auto value = parse_json_strict(text);
    if (!value) {
        // The strict reader names a repeated key as "duplicate key \"k\"".
        constexpr std::string_view DUPLICATE = "duplicate key \"";
        if (value.error().starts_with(DUPLICATE) && value.error().ends_with('"'))
            return std::unexpected(
                "duplicate field `" +
                value.error().substr(DUPLICATE.size(), value.error().size() - DUPLICATE.size() - 1) + "`");
        return std::unexpected(std::move(value.error()));
    }
    return read_stream_config_patch(*value);
}

OrderedJson write_stream_start_info(const StreamStartInfo& info) {
    return OrderedJson{{"port", info.port},     {"token", info.token}, {"headerBytes", 24},
                       {"httpPath", "/stream"}, {"wsPath", "/ws"},     {"configPath", "/config"},
                       {"stopPath", "/stop"}};
}

OrderedJson write_monitor_info(const MonitorInfo& m) {
    return OrderedJson{{"index", m.index}, {"name", m.name},     {"x", m.left},         {"y", m.top},
                       {"width", m.width}, {"height", m.height}, {"primary", m.primary}};
}

OrderedJson write_monitor_list(const std::vector<MonitorInfo>& monitors) {
    OrderedJson list = OrderedJson::array();
    for (const auto& m : monitors) list.push_back(write_monitor_info(m));
    return list;
}

OrderedJson write_hud_state(const HudState& s) {
    return OrderedJson{{"active", s.active},
                       {"helperName", s.helper_name},
                       {"armed", s.armed},
                       {"clipAllowed", s.clip_allowed},
                       {"localPause", s.local_pause},
                       {"selectedMonitor", s.selected_monitor},
                       {"monitors", write_monitor_list(s.monitors)},
                       {"supportsText", s.active},
                       {"supportsScreenSwitch", s.active}};
}

OrderedJson write_audio_meta(const AudioMeta& meta) {
    return OrderedJson{{"sampleRate", meta.sample_rate}, {"channels", meta.channels}};
}

OrderedJson write_saved_file_info(const SavedFileInfo& info) {
    return OrderedJson{{"savedName", info.saved_name}, {"savedDir", info.saved_dir}, {"size", info.size}};
}

}  // namespace zm::remote_screen
