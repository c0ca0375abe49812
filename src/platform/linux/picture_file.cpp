#include "platform/linux/picture_file.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <string_view>

#include "base/files.hpp"
#include "platform/linux/gobject_ptr.hpp"

namespace zm::platform::linux_files {
namespace {

struct SizeLimits {
    int max_edge;
    std::uint64_t max_pixels;
    bool refused = false;
};

// How much is handed to the loader at once: a loader that goes on after a refusal decodes at
// most what this much compressed data holds.
constexpr std::size_t WRITE_CHUNK = 16 * 1024;

// Called once the loader knows the picture's size, before it allocates any pixels: what claims
// more than max_pixels is refused (a size of 0 tells the loader to stop); what is larger than
// max_edge a side is decoded straight into the smaller size, keeping its shape.
void fit_within(GdkPixbufLoader* loader, int width, int height, gpointer limits_data) {
    auto& limits = *static_cast<SizeLimits*>(limits_data);
    if (width <= 0 || height <= 0 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > limits.max_pixels) {
        limits.refused = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    const int max_edge = limits.max_edge;
    if (width <= max_edge && height <= max_edge) return;
    const auto shorter = [max_edge](int side, int longest) {
        return std::max(1, static_cast<int>(0.5 + static_cast<double>(side) * max_edge / longest));
    };
    if (width >= height)
        gdk_pixbuf_loader_set_size(loader, max_edge, shorter(height, width));
    else
        gdk_pixbuf_loader_set_size(loader, shorter(width, height), max_edge);
}

linux_glib::GObjectPtr<GdkPixbuf> decode(std::string_view bytes, int max_edge, std::uint64_t max_pixels) {
    linux_glib::GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    SizeLimits limits{.max_edge = max_edge, .max_pixels = max_pixels};
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(fit_within), &limits);
    // A failed write closes the loader itself; only a good one is closed here, also after a
    // refusal, so that the handler never outlives `limits`.
    for (std::size_t at = 0; at < bytes.size() && !limits.refused; at += WRITE_CHUNK) {
        const std::string_view chunk = bytes.substr(at, WRITE_CHUNK);
        if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(chunk.data()),
                                     chunk.size(), nullptr))
            return nullptr;
    }
    if (!gdk_pixbuf_loader_close(loader.get(), nullptr) || limits.refused) return nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    return linux_glib::GObjectPtr<GdkPixbuf>(pixbuf ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr);
}

}  // namespace

std::optional<RgbaPicture> load_picture_file(const std::string& path, std::size_t max_bytes, int max_edge,
                                             std::uint64_t max_pixels) {
    // One open, its type and size checked on the descriptor: what is decoded is what was checked,
    // even when the path is swapped meanwhile.
    const auto bytes = files::read_all(path, max_bytes);
    if (!bytes || bytes->empty()) return std::nullopt;
    const auto loaded = decode(*bytes, max_edge, max_pixels);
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
