#include "platform/linux/net_wm_icon.hpp"

#include <cstdint>

namespace zm::platform::linux_x11 {

std::optional<IconImage> pick_net_wm_icon(std::span<const unsigned long> property, unsigned long wanted) {
    std::optional<std::span<const unsigned long>> best;
    std::uint64_t best_width = 0, best_height = 0;
    const auto better = [&](std::uint64_t width, std::uint64_t height) {
        if (!best) return true;
        const bool fits = width >= wanted && height >= wanted;
        const bool best_fits = best_width >= wanted && best_height >= wanted;
        if (fits != best_fits) return fits;
        return fits ? width * height < best_width * best_height : width * height > best_width * best_height;
    };
    std::size_t at = 0;
    while (property.size() - at >= 2) {
        const std::uint64_t width = property[at] & 0xffffffffu;
        const std::uint64_t height = property[at + 1] & 0xffffffffu;
        at += 2;
        if (width == 0 || height == 0 || width * height > property.size() - at) break;
        const auto pixels = property.subspan(at, static_cast<std::size_t>(width * height));
        at += pixels.size();
        if (width > NET_WM_ICON_EDGE_MAX || height > NET_WM_ICON_EDGE_MAX || !better(width, height)) continue;
        best = pixels;
        best_width = width;
        best_height = height;
    }
    if (!best) return std::nullopt;
    IconImage icon{.width = static_cast<std::uint32_t>(best_width),
                   .height = static_cast<std::uint32_t>(best_height),
                   .bgra = {},
                   .mask_bgra = std::nullopt};
    icon.bgra.reserve(best->size() * 4);
    for (const unsigned long argb : *best) {
        icon.bgra.push_back(static_cast<std::uint8_t>(argb));
        icon.bgra.push_back(static_cast<std::uint8_t>(argb >> 8));
        icon.bgra.push_back(static_cast<std::uint8_t>(argb >> 16));
        icon.bgra.push_back(static_cast<std::uint8_t>(argb >> 24));
    }
    return icon;
}

}  // namespace zm::platform::linux_x11
