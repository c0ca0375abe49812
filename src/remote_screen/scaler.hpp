#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/screen.hpp"

namespace zm::remote_screen {

// The byte offset of each output column in a source row, kept for the sizes it was built for.
struct ColumnTable {
    std::uint32_t source_width = 0;
    std::uint32_t output_width = 0;
    std::vector<std::uint64_t> offsets;
};

// Resamples a B, G, R, A picture into `out` (output width x height x 4 bytes, rows without
// padding), by nearest neighbour or, when `sharp` and the source is at least twice as large
// both ways, by averaging 2 x 2 blocks; a resampled pixel's fourth byte becomes 255, a picture
// of the same size is copied as it is. Rows the
// source does not hold are left as they were; a picture with no pixels, or rows shorter than
// their width, changes nothing.
void scale_frame(const platform::PixelView& source, std::uint32_t output_width, std::uint32_t output_height,
                 bool sharp, std::span<std::uint8_t> out, ColumnTable& columns);

}  // namespace zm::remote_screen
