#pragma once

#include <optional>
#include <span>

#include "platform/program_info.hpp"

namespace zm::platform::linux_x11 {

// The icon to show from a window's _NET_WM_ICON: the smallest whose edges both reach `wanted`,
// else the largest, among the well-formed images of at most ICON_EDGE_MAX pixels a side. The
// property comes from the window's owner, so every width and height is checked against what is
// left of it, in 64 bits, before a pixel is read; a malformed entry ends the reading.
// Each element holds one 32-bit value (Xlib hands format-32 data over as longs).
inline constexpr unsigned long NET_WM_ICON_EDGE_MAX = 512;
std::optional<IconImage> pick_net_wm_icon(std::span<const unsigned long> property, unsigned long wanted = 40);

}  // namespace zm::platform::linux_x11
