#pragma once

#include <cstdint>
#include <span>

namespace zm::config {

// 32 x 32 pixels of 8-bit RGBA, row by row from the top (generated from icons/32x32.rgba).
extern const std::span<const std::uint8_t> DEFAULT_ICON_RGBA;

struct IconImage {
    std::span<const std::uint8_t> rgba;  // referenced, not copied
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

inline IconImage default_window_icon() { return {DEFAULT_ICON_RGBA, 32, 32}; }

}  // namespace zm::config
