#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/encoding.hpp"

namespace zm::remote_screen {

// What a frame carries.
enum class FrameKind : std::uint8_t {
    image = 0,      // a new picture follows the header
    unchanged = 1,  // no pixels: the picture is as before (or a stream capture failed)
    secure = 2,     // a secure desktop has the input
    off = 3,        // screen sharing is switched off
};

inline constexpr std::uint16_t FLAG_FROM_DUPLICATION = 1;
inline constexpr std::uint16_t FLAG_RGBA = 2;
inline constexpr std::uint16_t FLAG_CAPTURE_TIME = 4;

// Frames answered to commands carry the short header; stream frames carry the capture time too.
inline constexpr std::size_t SHORT_HEADER_BYTES = 16;
inline constexpr std::size_t STREAM_HEADER_BYTES = 24;

struct FrameHeader {
    FrameKind kind = FrameKind::image;
    std::uint64_t monitor = 0;  // written as 255 when larger
    std::uint32_t width = 0;    // picture and monitor sizes are written clamped to 0..65535
    std::uint32_t height = 0;
    std::int64_t monitor_width = 0;
    std::int64_t monitor_height = 0;
    std::uint16_t flags = 0;
    std::uint32_t sequence = 0;
    // Present: the 24-byte form, with FLAG_CAPTURE_TIME set.
    std::optional<std::uint64_t> capture_time;
};

inline std::size_t header_length(const std::optional<std::uint64_t>& capture_time) {
    return capture_time ? STREAM_HEADER_BYTES : SHORT_HEADER_BYTES;
}

// Writes the header little-endian over the first 16 or 24 bytes of `out`, which holds at least
// that many.
void write_frame_header(std::uint8_t* out, const FrameHeader& header);

// A header alone, for the kinds without pixels and sizes (secure desktop, sharing off).
Bytes bare_header(FrameKind kind, std::uint64_t monitor, std::optional<std::uint64_t> capture_time);

}  // namespace zm::remote_screen
