#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zm::platform::linux_files {

struct RgbaPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // rows of R, G, B, A, top to bottom
};

// Pictures are decoded at their own size before they are shrunk, and a small compressed file can
// claim a huge one: one claiming more pixels than this is refused before any pixel is decoded.
inline constexpr std::uint64_t PICTURE_PIXELS_MAX = 4096 * 4096;

// A picture file (PNG, JPEG, ...) decoded to R, G, B, A: only a regular file of at most
// max_bytes and of at most max_pixels pixels, shrunk to fit max_edge pixels a side when larger
// (never enlarged).
std::optional<RgbaPicture> load_picture_file(const std::string& path, std::size_t max_bytes, int max_edge,
                                             std::uint64_t max_pixels = PICTURE_PIXELS_MAX);

}  // namespace zm::platform::linux_files
