#include "remote_screen/scaler.hpp"

#include <algorithm>
#include <cstring>

namespace zm::remote_screen {
namespace {

constexpr std::uint32_t OPAQUE = 0xFF000000u;

std::uint32_t load(const std::uint8_t* p) {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

void store(std::uint8_t* p, std::uint32_t word) {
    std::memcpy(p, &word, 4);
}

// The mean of each byte pair, rounded down, without leaving 32 bits.
std::uint32_t byte_mean(std::uint32_t a, std::uint32_t b) {
    return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu);
}

void build_columns(ColumnTable& columns, std::uint32_t source_width, std::uint32_t output_width) {
    if (columns.source_width == source_width && columns.output_width == output_width &&
        columns.offsets.size() == output_width)
        return;
    const std::uint64_t step = (static_cast<std::uint64_t>(source_width) << 32) / output_width;
    columns.offsets.resize(output_width);
    for (std::uint32_t x = 0; x < output_width; ++x)
        columns.offsets[x] = std::min<std::uint64_t>(source_width - 1, (x * step) >> 32) * 4;
    columns.source_width = source_width;
    columns.output_width = output_width;
}

bool row_fits(const platform::PixelView& source, std::uint64_t row) {
    return row * source.pitch + std::size_t{source.width} * 4 <= source.length;
}

void copy_rows(const platform::PixelView& source, std::span<std::uint8_t> out) {
    const std::size_t row_bytes = std::size_t{source.width} * 4;
    if (source.pitch == row_bytes && source.length >= row_bytes * source.height) {
        std::memcpy(out.data(), source.data, row_bytes * source.height);
    } else {
        for (std::uint32_t y = 0; y < source.height && row_fits(source, y); ++y)
            std::memcpy(out.data() + y * row_bytes, source.data + y * source.pitch, row_bytes);
    }
}

}  // namespace

void scale_frame(const platform::PixelView& source, std::uint32_t output_width, std::uint32_t output_height,
                 bool sharp, std::span<std::uint8_t> out, ColumnTable& columns) {
    if (source.width == 0 || source.height == 0 || output_width == 0 || output_height == 0) return;
    if (source.pitch < std::size_t{source.width} * 4) return;
    if (out.size() < std::size_t{output_width} * output_height * 4) return;
    if (source.width == output_width && source.height == output_height) {
        copy_rows(source, out);
        return;
    }
    build_columns(columns, source.width, output_width);
    const std::uint64_t step_y = (static_cast<std::uint64_t>(source.height) << 32) / output_height;
    const bool can_average = sharp && source.width >= 2 * output_width && source.height >= 2 * output_height;
    const std::uint64_t last_pixel = std::uint64_t{source.width} * 4;
    const std::uint64_t* offsets = columns.offsets.data();
    for (std::uint32_t y = 0; y < output_height; ++y) {
        const std::uint64_t sy = std::min<std::uint64_t>(source.height - 1, (y * step_y) >> 32);
        if (!row_fits(source, sy)) continue;
        const std::uint8_t* row = source.data + sy * source.pitch;
        std::uint8_t* dst = out.data() + std::size_t{y} * output_width * 4;
        if (can_average && sy + 1 < source.height && row_fits(source, sy + 1)) {
            const std::uint8_t* below = row + source.pitch;
            for (std::uint32_t x = 0; x < output_width; ++x) {
                const std::uint64_t d = offsets[x];
                const std::uint64_t right = d + 7 < last_pixel ? d + 4 : d;
                const std::uint32_t top = byte_mean(load(row + d), load(row + right));
                const std::uint32_t bottom = byte_mean(load(below + d), load(below + right));
                store(dst + std::size_t{x} * 4, byte_mean(top, bottom) | OPAQUE);
            }
        } else {
            for (std::uint32_t x = 0; x < output_width; ++x)
                store(dst + std::size_t{x} * 4, load(row + offsets[x]) | OPAQUE);
        }
    }
}

}  // namespace zm::remote_screen
