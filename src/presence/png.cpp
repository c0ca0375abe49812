#include "presence/png.hpp"

#include <png.h>

#include <cstring>

namespace zm::presence {

// The simplified interface keeps libpng's longjmp error handling inside the library, so no
// jump ever crosses a C++ frame.
std::optional<Bytes> encode_png(const RgbaImage& image) {
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != static_cast<std::uint64_t>(image.width) * image.height * 4)
        return std::nullopt;
    // libpng reports a buffer too small by raising the size it was given.
    const auto write = [&](Bytes& out, png_alloc_size_t& size) {
        png_image info;
        std::memset(&info, 0, sizeof info);
        info.version = PNG_IMAGE_VERSION;
        info.width = image.width;
        info.height = image.height;
        info.format = PNG_FORMAT_RGBA;
        size = out.size();
        return png_image_write_to_memory(&info, out.data(), &size, 0, image.pixels.data(), 0, nullptr) != 0;
    };
    // A small picture fits the first buffer; a larger one is written again at the size asked for.
    Bytes out(4096);
    png_alloc_size_t size = 0;
    if (!write(out, size)) {
        if (size <= out.size()) return std::nullopt;
        out.resize(size);
        if (!write(out, size)) return std::nullopt;
    }
    out.resize(size);
    return out;
}

std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> file) {
    png_image info;
    std::memset(&info, 0, sizeof info);
    info.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&info, file.data(), file.size())) return std::nullopt;
    info.format = PNG_FORMAT_RGBA;
    RgbaImage image{info.width, info.height, Bytes(PNG_IMAGE_SIZE(info))};
    if (!png_image_finish_read(&info, nullptr, image.pixels.data(), 0, nullptr)) {
        png_image_free(&info);
        return std::nullopt;
    }
    return image;
}

}  // namespace zm::presence
