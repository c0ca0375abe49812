#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_windows.hpp"

namespace zm::platform {

// A program's icon as the window system hands it over: top-down rows of B, G, R, A, and
// optionally the monochrome mask of the same size in the same layout. Sizes come from outside
// and are checked by whoever reads the pixels.
struct IconImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgra;
    std::optional<std::vector<std::uint8_t>> mask_bgra;
};

// What the desktop knows of an installed program beyond its process.
class ProgramInfo {
public:
    virtual ~ProgramInfo() = default;
    // The name the program's publisher gives it, raw; empty when it has none.
    virtual std::string product_name(const std::string& image_path) = 0;
    // The program's icon, read from the window when it carries one, else from the program's
    // own files; none when it has none. At most 512 pixels on a side.
    virtual std::optional<IconImage> icon(const std::string& image_path, WindowId window) = 0;
};

}  // namespace zm::platform
