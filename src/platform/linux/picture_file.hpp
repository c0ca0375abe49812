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

// A picture file (PNG, JPEG, ...) decoded to R, G, B, A: only a regular file of at most
// max_bytes, shrunk to fit max_edge pixels a side when larger (never enlarged).
std::optional<RgbaPicture> load_picture_file(const std::string& path, std::size_t max_bytes, int max_edge);

}  // namespace zm::platform::linux_files
