#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/program_info.hpp"
#include "presence/bounded_cache.hpp"
#include "presence/png.hpp"
#include "presence/presence_state.hpp"

namespace zm::presence {

// Pictures go to the page inside every presence update, so they stay small.
inline constexpr std::uint32_t PICTURE_EDGES[] = {40, 28, 20};
inline constexpr std::size_t PICTURE_PNG_MAX = 12'288;
inline constexpr std::size_t PICTURE_URL_MAX = 16'384;
// The largest icon bitmap taken from a program; system icons are 256 pixels at most.
inline constexpr std::uint32_t ICON_EDGE_MAX = 512;

// Shrinks the image to fit 40 pixels on its longer side (28 or 20 when the PNG would be too
// large) and makes a PNG data URL of it; none when no size fits or the pixels do not match the
// size given.
Picture rgba_to_png_data_url(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);

// The alpha-weighted box filter: each output pixel averages the source pixels it covers,
// colours weighted by their opacity, so transparent pixels lend no colour to the edges.
RgbaImage box_downscale(const RgbaImage& source, std::uint32_t new_width, std::uint32_t new_height);

// A picture received from outside, trimmed, when it is a PNG, JPEG or WebP data URL of at most
// PICTURE_URL_MAX characters whose strict Base64 payload decodes to 1 to PICTURE_PNG_MAX bytes
// that begin with the declared format's signature; otherwise none.
std::optional<std::string> validate_data_url_image(std::optional<std::string_view> text);

using IconBitmap = platform::IconImage;

// The icon as R, G, B, A. Old icons carry no alpha at all; their transparency is in the mask
// (dark means opaque), and without a readable mask they are fully opaque. None for a size
// outside 1..ICON_EDGE_MAX or pixels that do not match it.
std::optional<RgbaImage> icon_bitmap_to_rgba(const IconBitmap& icon);

// Loads the icon of the program at a path; none when it has none.
using IconLoader = std::function<std::optional<IconBitmap>(const std::string& image_path)>;
// Loads a media session's artwork; none when there is none.
using ArtworkLoader = std::function<std::optional<RgbaImage>()>;

// The program's icon as a picture, made once per path while the cache keeps it (failures too).
Picture exe_icon_data_url(const std::string& image_path, BoundedCache<Picture>& cache,
                          const IconLoader& loader);

// A media session's artwork as a picture, made once per session key while the cache keeps it.
Picture media_thumbnail_data_url(const std::string& session_key, BoundedCache<Picture>& cache,
                                 const ArtworkLoader& loader);

}  // namespace zm::presence
