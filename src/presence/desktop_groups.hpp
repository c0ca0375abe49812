#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop_windows.hpp"
#include "platform/processes.hpp"
#include "platform/program_info.hpp"
#include "presence/bounded_cache.hpp"

namespace zm::presence {

// A top-level window the user could be looking at.
struct WindowInfo {
    std::string title;  // trimmed; empty only for the foreground window
    platform::WindowId window = 0;
    std::uint32_t process_id = 0;
    bool is_foreground = false;
    std::uint64_t order = 0;  // 0 is the topmost kept window
};

// The kept windows of one program, the unit presence classifies.
struct ProcessGroup {
    std::string exe;  // normalised, ending in ".exe" (added where the system has none); never empty
    std::string image_path;
    std::string title;
    std::string product_name;
    std::uint64_t order = 0;
    bool is_foreground = false;
    platform::WindowId window = 0;  // the first window seen, where its icon is read
};

// The windows a taskbar would show, front to back, plus the foreground window even when it has
// no title.
std::vector<WindowInfo> gather_windows(const platform::DesktopWindows& windows);

// One group per program in order of first appearance. The foreground window lends its group
// its title and place; a background window only fills a title still empty. Windows whose
// process cannot be read are dropped.
std::vector<ProcessGroup> group_windows(const std::vector<WindowInfo>& windows,
                                        const platform::Processes& processes, platform::ProgramInfo& programs,
                                        BoundedCache<std::string>& product_names);

}  // namespace zm::presence
