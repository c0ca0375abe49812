#pragma once

#include <optional>
#include <string>

#include "platform/program_info.hpp"

namespace zm::platform::linux_x11 {

class X11Connection;

// What the desktop knows of installed programs: names from their desktop entries (GIO), icons
// from the window's _NET_WM_ICON, else from the desktop entry's icon file.
class DesktopProgramInfo final : public ProgramInfo {
public:
    // display: null without an X display (icons then come from desktop entries only).
    explicit DesktopProgramInfo(X11Connection* display) : display_(display) {}

    std::string product_name(const std::string& image_path) override;
    std::optional<IconImage> icon(const std::string& image_path, WindowId window) override;

private:
    X11Connection* display_;
};

}  // namespace zm::platform::linux_x11
