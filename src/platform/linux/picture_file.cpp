#include "platform/linux/picture_file.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <memory>

#include "platform/linux/gobject_ptr.hpp"

namespace zm::platform::linux_files {
std::optional<RgbaPicture> load_picture_file(const std::string& path, std::uint64_t max_bytes, int max_edge) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > max_bytes)
        return std::nullopt;
    int width = 0, height = 0;
    if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height)) return std::nullopt;
    const bool fits = width > 0 && height > 0 && width <= max_edge && height <= max_edge;
    linux_glib::GObjectPtr<GdkPixbuf> loaded(
        fits ? gdk_pixbuf_new_from_file(path.c_str(), nullptr)
             : gdk_pixbuf_new_from_file_at_scale(path.c_str(), max_edge, max_edge, TRUE, nullptr));
    if (!loaded) return std::nullopt;
    linux_glib::GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(loaded.get(), FALSE, 0, 0, 0));
    if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8) return std::nullopt;
    RgbaPicture picture{.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba.get())),
                        .height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba.get())),
                        .rgba = {}};
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba.get()));
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
    const std::size_t row = std::size_t{picture.width} * 4;
    picture.rgba.reserve(row * picture.height);
    for (std::uint32_t y = 0; y < picture.height; ++y)
        picture.rgba.insert(picture.rgba.end(), pixels + y * stride, pixels + y * stride + row);
    return picture;
}

}  // namespace zm::platform::linux_files
