#include "presence/pictures.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/encoding.hpp"
#include "base/url.hpp"
#include "base/utf8.hpp"

namespace zm::presence {
namespace {

constexpr std::string_view PNG_URL_PREFIX = "data:image/png;base64,";

struct Format {
    std::string_view prefix;
    bool (*signed_as)(std::span<const std::uint8_t>);
};

bool has_bytes(std::span<const std::uint8_t> data, std::size_t at, std::string_view bytes) {
    return data.size() >= at + bytes.size() &&
           std::equal(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char b, std::uint8_t d) { return static_cast<std::uint8_t>(b) == d; });
}

constexpr std::array<Format, 3> FORMATS{{
    {"data:image/png;base64,",
     [](std::span<const std::uint8_t> d) { return has_bytes(d, 0, "\x89PNG\r\n\x1a\n"); }},
    {"data:image/jpeg;base64,",
     [](std::span<const std::uint8_t> d) { return has_bytes(d, 0, "\xff\xd8\xff"); }},
    {"data:image/webp;base64,",
     [](std::span<const std::uint8_t> d) { return has_bytes(d, 0, "RIFF") && has_bytes(d, 8, "WEBP"); }},
}};

bool is_base64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

// The scaled size of one side, never 0 and never above the edge.
std::uint32_t scaled_side(std::uint32_t side, float scale, std::uint32_t edge) {
    const auto rounded = static_cast<std::uint64_t>(std::round(static_cast<float>(side) * scale));
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(rounded, 1, edge));
}

// Source pixels [first, last) that output pixel i of n covers, out of size.
std::pair<std::uint64_t, std::uint64_t> covered(std::uint64_t i, std::uint64_t n, std::uint64_t size) {
    const std::uint64_t first = i * size / n;
    const std::uint64_t last = std::max((i + 1) * size / n + ((i + 1) * size % n != 0), first + 1);
    return {first, std::min(last, size)};
}

}  // namespace

RgbaImage box_downscale(const RgbaImage& source, std::uint32_t new_width, std::uint32_t new_height) {
    RgbaImage out{new_width, new_height, Bytes(static_cast<std::size_t>(new_width) * new_height * 4, 0)};
    for (std::uint32_t y = 0; y < new_height; ++y) {
        const auto [y0, y1] = covered(y, new_height, source.height);
        for (std::uint32_t x = 0; x < new_width; ++x) {
            const auto [x0, x1] = covered(x, new_width, source.width);
            std::uint64_t sum_a = 0;
            std::array<std::uint64_t, 3> sum_rgb{};
            for (std::uint64_t sy = y0; sy < y1; ++sy) {
                const std::uint8_t* row = source.pixels.data() + sy * source.width * 4;
                for (std::uint64_t sx = x0; sx < x1; ++sx) {
                    const std::uint8_t* p = row + sx * 4;
                    sum_a += p[3];
                    for (int c = 0; c < 3; ++c) sum_rgb[c] += std::uint64_t{p[c]} * p[3];
                }
            }
            const std::uint64_t n = (y1 - y0) * (x1 - x0);
            if (sum_a == 0 || n == 0) continue;  // fully transparent: black, clear
            std::uint8_t* q = out.pixels.data() + (static_cast<std::size_t>(y) * new_width + x) * 4;
            for (int c = 0; c < 3; ++c)
                q[c] = static_cast<std::uint8_t>(std::min<std::uint64_t>(sum_rgb[c] / sum_a, 255));
            q[3] = static_cast<std::uint8_t>(std::min<std::uint64_t>(sum_a / n, 255));
        }
    }
    return out;
}

Picture rgba_to_png_data_url(std::span<const std::uint8_t> pixels, std::uint32_t width,
                             std::uint32_t height) {
    if (width == 0 || height == 0 || pixels.size() != static_cast<std::uint64_t>(width) * height * 4)
        return std::nullopt;
    const RgbaImage source{width, height, Bytes(pixels.begin(), pixels.end())};
    const std::uint32_t longest = std::max(width, height);
    for (const std::uint32_t edge : PICTURE_EDGES) {
        std::optional<Bytes> png;
        if (edge >= longest) {
            png = encode_png(source);
        } else {
            const float scale = std::min(static_cast<float>(edge) / static_cast<float>(longest), 1.0F);
            png = encode_png(
                box_downscale(source, scaled_side(width, scale, edge), scaled_side(height, scale, edge)));
        }
        // An image the encoder refuses at one size is refused at every size.
        if (!png) return std::nullopt;
        if (png->size() > PICTURE_PNG_MAX) continue;
        std::string url = std::string(PNG_URL_PREFIX) + base64_encode(*png);
        if (url.size() <= PICTURE_URL_MAX) return url;
    }
    return std::nullopt;
}

std::optional<std::string> validate_data_url_image(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const std::string_view trimmed = utf8::trim(*text);
    if (trimmed.empty() || trimmed.size() > PICTURE_URL_MAX) return std::nullopt;
    const auto format =
        std::ranges::find_if(FORMATS, [&](const Format& f) { return trimmed.starts_with(f.prefix); });
    if (format == FORMATS.end()) return std::nullopt;
    const std::string_view payload = trimmed.substr(format->prefix.size());
    if (payload.empty() || !std::ranges::all_of(payload, is_base64_char)) return std::nullopt;
    const auto data = base64_decode(payload);
    if (!data || data->empty() || data->size() > PICTURE_PNG_MAX || !format->signed_as(*data))
        return std::nullopt;
    return std::string(trimmed);
}

std::optional<RgbaImage> icon_bitmap_to_rgba(const IconBitmap& icon) {
    if (icon.width < 1 || icon.width > ICON_EDGE_MAX || icon.height < 1 || icon.height > ICON_EDGE_MAX)
        return std::nullopt;
    const std::uint64_t bytes = std::uint64_t{icon.width} * icon.height * 4;
    if (icon.bgra.size() != bytes) return std::nullopt;
    RgbaImage out{icon.width, icon.height, Bytes(icon.bgra.size())};
    bool any_alpha = false;
    for (std::size_t i = 0; i < icon.bgra.size(); i += 4) {
        out.pixels[i] = icon.bgra[i + 2];
        out.pixels[i + 1] = icon.bgra[i + 1];
        out.pixels[i + 2] = icon.bgra[i];
        out.pixels[i + 3] = icon.bgra[i + 3];
        any_alpha = any_alpha || icon.bgra[i + 3] != 0;
    }
    if (any_alpha) return out;
    const bool mask_usable = icon.mask_bgra && icon.mask_bgra->size() == bytes;
    for (std::size_t i = 0; i < out.pixels.size(); i += 4)
        out.pixels[i + 3] = !mask_usable || (*icon.mask_bgra)[i] < 128 ? 255 : 0;
    return out;
}

Picture exe_icon_data_url(const std::string& image_path, BoundedCache<Picture>& cache,
                          const IconLoader& loader) {
    if (image_path.empty()) return std::nullopt;
    return cache.get_or_compute(ascii_lower(image_path), [&]() -> Picture {
        const auto bitmap = loader(image_path);
        if (!bitmap) return std::nullopt;
        const auto rgba = icon_bitmap_to_rgba(*bitmap);
        if (!rgba) return std::nullopt;
        return rgba_to_png_data_url(rgba->pixels, rgba->width, rgba->height);
    });
}

Picture media_thumbnail_data_url(const std::string& session_key, BoundedCache<Picture>& cache,
                                 const ArtworkLoader& loader) {
    return cache.get_or_compute(session_key, [&]() -> Picture {
        const auto art = loader();
        if (!art) return std::nullopt;
        return rgba_to_png_data_url(art->pixels, art->width, art->height);
    });
}

}  // namespace zm::presence
