#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zm::platform {

// A top-level window as the desktop names it (an X window id on X11, a handle elsewhere).
using WindowId = std::uint64_t;

// What the desktop says about one top-level window. The flags are those a taskbar goes by, so
// the callers that only want the user's own application windows can filter on them.
struct WindowFacts {
    WindowId id = 0;
    std::uint32_t pid = 0;  // the owning process; 0 when the desktop cannot say
    std::string title;      // valid UTF-8, as the window gives it (not trimmed)
    bool visible = true;    // shown on screen or minimised, as opposed to withdrawn
    bool minimized = false;
    bool cloaked = false;      // exists but is kept out of sight (another workspace)
    bool tool_window = false;  // asks to be kept off the taskbar (utility, skip-taskbar)
    bool owned = false;        // belongs to another top-level window (dialog, transient)
    bool operator==(const WindowFacts&) const = default;
};

// The desktop's top-level windows. Ids come from callers that may hold them for long, so every
// call taking an id copes with a window that has gone meanwhile.
class DesktopWindows {
public:
    virtual ~DesktopWindows() = default;
    // Front to back (topmost first); empty when the desktop cannot be read.
    virtual std::vector<WindowFacts> list() const = 0;
    // The window that has the keyboard focus; nullopt when there is none or it cannot be read.
    virtual std::optional<WindowId> foreground() const = 0;
    // One window; nullopt when the id names no top-level window (any more).
    virtual std::optional<WindowFacts> find(WindowId id) const = 0;
    // Brings a minimised window back.
    virtual bool restore(WindowId id) = 0;
    // Asks for the window to become the foreground window; false when the desktop refused.
    virtual bool activate(WindowId id) = 0;
    // Asks the window to close as its close button would; nothing waits for it to go.
    virtual bool request_close(WindowId id) = 0;
};

}  // namespace zm::platform
