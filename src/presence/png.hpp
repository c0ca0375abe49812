#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/encoding.hpp"

namespace zm::presence {

// An image as rows of R, G, B, A bytes, top to bottom.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes pixels;  // width × height × 4
};

// An 8-bit RGBA PNG file; none when the encoder refuses the image.
std::optional<Bytes> encode_png(const RgbaImage& image);

// Any PNG file as 8-bit RGBA; none when it cannot be read.
std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> file);

}  // namespace zm::presence
