#include "remote_screen/monitors.hpp"

#include <algorithm>
#include <cmath>

#include "base/url.hpp"

namespace zm::remote_screen {
namespace {

std::int32_t at_least_one(std::int32_t side) {
    return side < 2 ? 1 : side;
}

}  // namespace

platform::DesktopRect virtual_screen_rect(const platform::Pointer& pointer) {
    platform::DesktopRect rect = pointer.virtual_desktop();
    rect.width = at_least_one(rect.width);
    rect.height = at_least_one(rect.height);
    return rect;
}

std::vector<MonitorInfo> arrange_monitors(std::vector<platform::MonitorRect> found,
                                          const platform::DesktopRect& virtual_screen) {
    if (found.empty()) {
        found.push_back(
            {virtual_screen.left, virtual_screen.top, virtual_screen.width, virtual_screen.height, true});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const platform::MonitorRect& a, const platform::MonitorRect& b) {
                         if (a.primary != b.primary) return a.primary;
                         if (a.left != b.left) return a.left < b.left;
                         return a.top < b.top;
                     });
    std::vector<MonitorInfo> monitors;
    monitors.reserve(found.size());
    for (const auto& m : found) {
        const std::uint64_t index = monitors.size();
        monitors.push_back({
            .name = "Display " + std::to_string(index + 1) + (m.primary ? " (Primary)" : ""),
            .index = index,
            .left = m.left,
            .top = m.top,
            .width = at_least_one(m.width),
            .height = at_least_one(m.height),
            .primary = m.primary,
        });
    }
    return monitors;
}

std::vector<MonitorInfo> list_monitors(const platform::Screen& screen, const platform::Pointer& pointer) {
    return arrange_monitors(screen.monitors(), virtual_screen_rect(pointer));
}

OutputSize output_size(std::uint32_t max_width, std::int32_t monitor_width, std::int32_t monitor_height) {
    const std::uint32_t target = std::clamp<std::uint32_t>(max_width, 320, 1920);
    const std::uint32_t mw = monitor_width < 3 ? 2 : static_cast<std::uint32_t>(monitor_width);
    const std::uint32_t mh = monitor_height < 3 ? 2 : static_cast<std::uint32_t>(monitor_height);
    OutputSize size{mw, mh};
    if (target < mw) {
        const double scaled = std::round(static_cast<double>(target) * mh / mw);
        const auto height = static_cast<std::uint32_t>(std::clamp(scaled, 0.0, 4294967295.0));
        size = {target, height < 3 ? 2 : height};
    }
    size.width &= ~1u;
    size.height &= ~1u;
    return size;
}

bool is_rgba_name(std::string_view text) {
    return ascii_lower(text) == "rgba";
}

bool is_sharp_name(std::string_view text) {
    return ascii_lower(text) == "sharp";
}

}  // namespace zm::remote_screen
