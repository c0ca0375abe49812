#include "presence/desktop_groups.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "presence/classify.hpp"
#include "presence/text.hpp"

namespace zm::presence {
namespace {

// Titles are read into a buffer of this many UTF-16 units at most; longer ones count as none.
constexpr std::size_t TITLE_UNITS_MAX = 2047;
constexpr std::size_t EXPECTED_WINDOWS = 32;

std::size_t utf16_units(std::string_view valid_text) {
    std::size_t units = 0;
    for (const char c : valid_text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80) continue;
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Catalogs, rules and the user's lists name programs as "name.exe". Where executables carry no
// such ending (Linux), a program is named the same way, so "firefox" is found as "firefox.exe".
std::string exe_of(const std::string& image_path) {
    std::string exe = normalize_exe(image_path);
    if (exe.empty() || exe.ends_with(".exe")) return exe;
    return normalize_exe(image_path + ".exe");
}

bool kept(const platform::WindowFacts& window) {
    return window.visible && !window.cloaked && !window.tool_window && !window.owned && window.pid != 0;
}

}  // namespace

std::vector<WindowInfo> gather_windows(const platform::DesktopWindows& windows) {
    const auto foreground = windows.foreground();
    std::vector<WindowInfo> out;
    out.reserve(EXPECTED_WINDOWS);
    for (const auto& window : windows.list()) {
        if (!kept(window)) continue;
        const bool is_foreground = foreground == window.id;
        std::string title;
        if (utf16_units(window.title) <= TITLE_UNITS_MAX) title = std::string(utf8::trim(window.title));
        if (title.empty() && !is_foreground) continue;
        out.push_back({std::move(title), window.id, window.pid, is_foreground, out.size()});
    }
    return out;
}

std::vector<ProcessGroup> group_windows(const std::vector<WindowInfo>& windows,
                                        const platform::Processes& processes, platform::ProgramInfo& programs,
                                        BoundedCache<std::string>& product_names) {
    std::vector<ProcessGroup> groups;
    for (const auto& window : windows) {
        const auto process = processes.find(window.process_id);
        if (!process || process->image_path.empty()) continue;
        std::string exe = exe_of(process->image_path);
        if (exe.empty()) continue;
        const auto group = std::ranges::find(groups, exe, &ProcessGroup::exe);
        if (group == groups.end()) {
            groups.push_back({
                .exe = std::move(exe),
                .image_path = process->image_path,
                .title = window.title,
                .product_name = read_product_name(
                    process->image_path, product_names,
                    [&programs](const std::string& path) { return programs.product_name(path); }),
                .order = window.order,
                .is_foreground = window.is_foreground,
                .window = window.window,
            });
        } else if (window.is_foreground) {
            group->is_foreground = true;
            if (!window.title.empty()) group->title = window.title;
            group->order = std::min(group->order, window.order);
        } else if (group->title.empty()) {
            group->title = window.title;
        }
    }
    return groups;
}

}  // namespace zm::presence
