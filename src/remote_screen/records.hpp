#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "remote_screen/monitors.hpp"

namespace zm::remote_screen {

// The JSON records screen sharing and support sessions exchange with pages. Readers are
// strict: exact types, required members present, unknown members skipped, an array form with
// the fields in order. Errors read like "missing field `t`" or "invalid type: floating point
// `30.0`, expected u32".

// One viewer input of screen sharing, or (`InputPacket`) one helper input of a support session.
// Fields not used by a variant keep their defaults.
struct InputRecord {
    std::string t;  // the variant: "move", "down", "up", "tap", "wheel", "key", "shortcut", ...
    double x = 0;
    double y = 0;
    std::uint8_t b = 0;
    bool double_click = false;  // "double"
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::string code;
    bool down = false;
    bool ctrl = false;
    bool alt = false;
    std::string action;
    std::string text;
    std::uint64_t index = 0;
};
using RemoteScreenInput = InputRecord;
using InputPacket = InputRecord;

std::expected<RemoteScreenInput, std::string> read_remote_screen_input(const Json& value);
std::expected<InputPacket, std::string> read_input_packet(const Json& value);

// A change of the stream settings; absent members change nothing.
struct StreamConfigPatch {
    std::optional<std::uint64_t> monitor_index;
    std::optional<std::uint32_t> max_width;
    std::optional<std::string> quality;
    std::optional<std::uint32_t> fps;
    std::optional<std::string> pixel_format;
    std::optional<bool> force;
    bool operator==(const StreamConfigPatch&) const = default;
};

std::expected<StreamConfigPatch, std::string> read_stream_config_patch(const Json& value);
// The same from JSON text, where a member given twice is refused too.
std::expected<StreamConfigPatch, std::string> read_stream_config_patch(std::string_view text);

struct StreamStartInfo {
    std::uint16_t port = 0;
    std::string token;
};

struct HudState {
    bool active = false;
    std::string helper_name;
    bool armed = false;
    bool clip_allowed = false;
    bool local_pause = false;
    std::uint64_t selected_monitor = 0;
    std::vector<MonitorInfo> monitors;
};

struct AudioMeta {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
};

struct SavedFileInfo {
    std::string saved_name;
    std::string saved_dir;
    std::uint64_t size = 0;
};

// Written with their members in declared order.
OrderedJson write_stream_start_info(const StreamStartInfo& info);
OrderedJson write_monitor_info(const MonitorInfo& monitor);
OrderedJson write_monitor_list(const std::vector<MonitorInfo>& monitors);
OrderedJson write_hud_state(const HudState& state);
OrderedJson write_audio_meta(const AudioMeta& meta);
OrderedJson write_saved_file_info(const SavedFileInfo& info);

}  // namespace zm::remote_screen
