#include "presence/pictures.hpp"

#include <gtest/gtest.h>

#include <array>

#include "base/encoding.hpp"

namespace zm::presence {
namespace {

// Signatures hold NUL bytes, so they are written as sized views.
using namespace std::string_view_literals;

using Rgba = std::array<std::uint8_t, 4>;

RgbaImage filled(std::uint32_t width, std::uint32_t height, auto colour_at) {
    RgbaImage image{width, height, Bytes(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const Rgba c = colour_at(x, y);
            std::copy(c.begin(), c.end(), image.pixels.begin() + (std::size_t{y} * width + x) * 4);
        }
    return image;
}

Rgba pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const auto* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The picture's PNG, decoded back.
RgbaImage decoded(const Picture& picture) {
    constexpr std::string_view prefix = "data:image/png;base64,";
    EXPECT_TRUE(picture && picture->starts_with(prefix));
    const auto png = base64_decode(std::string_view(*picture).substr(prefix.size()));
    EXPECT_TRUE(png);
    auto image = decode_png(*png);
    EXPECT_TRUE(image);
    return image ? *image : RgbaImage{};
}

TEST(Pictures, ShrinkToFortyPixelsOnTheLongerSide) {
    struct Case {
        std::uint32_t width, height, out_width, out_height;
    };
    const Case cases[] = {
        {32, 32, 32, 32}, {40, 40, 40, 40}, {256, 256, 40, 40}, {100, 50, 40, 20},
        {80, 5, 40, 3},   {41, 1, 40, 1},   {1, 200, 1, 40},    {1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        const auto image = filled(c.width, c.height, [](auto x, auto y) {
            return Rgba{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255};
        });
        const auto out = decoded(rgba_to_png_data_url(image.pixels, c.width, c.height));
        EXPECT_EQ(out.width, c.out_width) << c.width << "x" << c.height;
        EXPECT_EQ(out.height, c.out_height) << c.width << "x" << c.height;
        if (c.width <= 40 && c.height <= 40) {
            EXPECT_EQ(out.pixels, image.pixels) << "kept as it is";
        }
    }
}

TEST(Pictures, RefuseEmptyImagesAndMismatchedBuffers) {
    EXPECT_EQ(rgba_to_png_data_url({}, 0, 5), std::nullopt);
    EXPECT_EQ(rgba_to_png_data_url({}, 5, 0), std::nullopt);
    const Bytes three_pixels(12, 255);
    EXPECT_EQ(rgba_to_png_data_url(three_pixels, 2, 2), std::nullopt);
    EXPECT_EQ(rgba_to_png_data_url(three_pixels, 1, 2), std::nullopt);
    // Sizes are multiplied in 64 bits: this product wraps to 12 in 32.
    EXPECT_EQ(rgba_to_png_data_url(three_pixels, 65536, 65536), std::nullopt);
}

TEST(Pictures, BoxFilterWeightsColourByAlpha) {
    const Rgba red_half{255, 0, 0, 128};
    const Rgba blue{0, 0, 255, 255};
    const Rgba clear{0, 0, 0, 0};
    // Left half: a checkerboard of half-transparent red and opaque blue; right half: clear
    // pixels that carry colour values, which must not leak into the result.
    const auto source = filled(80, 80, [&](auto x, auto y) {
        if (x >= 40) return Rgba{200, 200, 200, 0};
        return (x + y) % 2 == 0 ? red_half : blue;
    });
    const auto out = decoded(rgba_to_png_data_url(source.pixels, 80, 80));
    ASSERT_EQ(out.width, 40U);
    // Each output pixel covers two of each: R = 2·255·128 / 766, B = 2·255·255 / 766, A = 766 / 4.
    EXPECT_EQ(pixel(out, 3, 7), (Rgba{85, 0, 169, 191}));
    EXPECT_EQ(pixel(out, 30, 30), clear);

    // Three columns into two: each output column covers two source columns, the middle one shared.
    const auto row = filled(3, 1, [](auto x, auto) {
        return Rgba{static_cast<std::uint8_t>(x * 90), 0, 0, 255};
    });
    const auto narrow = box_downscale(row, 2, 1);
    EXPECT_EQ(pixel(narrow, 0, 0), (Rgba{45, 0, 0, 255}));
    EXPECT_EQ(pixel(narrow, 1, 0), (Rgba{135, 0, 0, 255}));
}

std::string data_url(std::string_view prefix, Bytes data) {
    return std::string(prefix) + base64_encode(data);
}

Bytes signed_bytes(std::string_view signature, std::size_t size) {
    Bytes out(size, 0);
    std::copy(signature.begin(), signature.end(), out.begin());
    return out;
}

TEST(Pictures, DataUrlsFromOutsideAreCheckedStrictly) {
    const Bytes png = signed_bytes("\x89PNG\r\n\x1a\n", 32);
    Bytes webp = signed_bytes("RIFF\x10\0\0\0WEBP"sv, 32);
    const std::string good = data_url("data:image/png;base64,", png);
    // 22 characters of prefix and a payload of whole Base64 quanta.
    const std::string longest = data_url("data:image/png;base64,", signed_bytes("\x89PNG\r\n\x1a\n", 12'270));
    const std::string too_long =
        data_url("data:image/png;base64,", signed_bytes("\x89PNG\r\n\x1a\n", 12'273));
    ASSERT_EQ(longest.size(), 16'382U);
    ASSERT_EQ(too_long.size(), 16'386U);

    struct Case {
        std::string name;
        std::optional<std::string> input;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"png", good, good},
        {"blanks around are trimmed", " \t" + good + "\n ", good},
        {"jpeg", data_url("data:image/jpeg;base64,", signed_bytes("\xff\xd8\xff\xe0", 8)),
         data_url("data:image/jpeg;base64,", signed_bytes("\xff\xd8\xff\xe0", 8))},
        {"webp", data_url("data:image/webp;base64,", webp), data_url("data:image/webp;base64,", webp)},
        {"16,382 characters", longest, longest},
        {"16,386 characters", too_long, std::nullopt},
        {"absent", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt},
        {"only blanks", " \t ", std::nullopt},
        {"gif", data_url("data:image/gif;base64,", signed_bytes("GIF89a", 8)), std::nullopt},
        {"type in capitals", data_url("data:image/PNG;base64,", png), std::nullopt},
        {"empty payload", "data:image/png;base64,", std::nullopt},
        {"blank inside the payload", good.substr(0, 30) + " " + good.substr(30), std::nullopt},
        {"url-safe alphabet", "data:image/png;base64,iVBORw0KGgo-", std::nullopt},
        {"not whole quanta", good.substr(0, good.size() - 1), std::nullopt},
        {"non-zero trailing bits", "data:image/png;base64,QR==", std::nullopt},
        {"png prefix over jpeg bytes", data_url("data:image/png;base64,", signed_bytes("\xff\xd8\xff", 8)),
         std::nullopt},
        {"jpeg prefix over png bytes", data_url("data:image/jpeg;base64,", png), std::nullopt},
        {"webp without its fourcc",
         data_url("data:image/webp;base64,", signed_bytes("RIFF\x10\0\0\0WAVE"sv, 16)), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(validate_data_url_image(c.input), c.expected) << c.name;
}

TEST(Pictures, MadePicturesPassTheirOwnCheck) {
    const auto image = filled(64, 64, [](auto x, auto y) {
        return Rgba{static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 4), 0, 255};
    });
    const auto picture = rgba_to_png_data_url(image.pixels, 64, 64);
    ASSERT_TRUE(picture);
    EXPECT_LE(picture->size(), PICTURE_URL_MAX);
    EXPECT_EQ(validate_data_url_image(*picture), picture);
}

IconBitmap icon(std::uint32_t width, std::uint32_t height, std::uint8_t alpha) {
    IconBitmap out{width, height, Bytes(std::size_t{width} * height * 4)};
    for (std::size_t i = 0; i < out.bgra.size(); i += 4) {
        out.bgra[i] = 10;  // blue
        out.bgra[i + 1] = 20;
        out.bgra[i + 2] = 30;  // red
        out.bgra[i + 3] = alpha;
    }
    return out;
}

TEST(IconBitmaps, ConvertToRgbaWithTransparencyFromAlphaOrMask) {
    auto with_alpha = icon(2, 1, 0);
    with_alpha.bgra[7] = 77;  // one pixel with alpha: alpha is used as it is
    const auto converted = icon_bitmap_to_rgba(with_alpha);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->pixels, (Bytes{30, 20, 10, 0, 30, 20, 10, 77}));

    auto masked = icon(3, 1, 0);
    masked.mask_bgra = Bytes{0, 0, 0, 0, 127, 127, 127, 0, 128, 128, 128, 0};
    const auto from_mask = icon_bitmap_to_rgba(masked);
    ASSERT_TRUE(from_mask);
    EXPECT_EQ(from_mask->pixels, (Bytes{30, 20, 10, 255, 30, 20, 10, 255, 30, 20, 10, 0}));

    // No mask, or one that does not fit: every pixel opaque.
    for (std::optional<Bytes> mask : {std::optional<Bytes>{}, std::optional<Bytes>{Bytes(4, 255)}}) {
        auto unmasked = icon(2, 1, 0);
        unmasked.mask_bgra = mask;
        const auto opaque = icon_bitmap_to_rgba(unmasked);
        ASSERT_TRUE(opaque);
        EXPECT_EQ(opaque->pixels, (Bytes{30, 20, 10, 255, 30, 20, 10, 255}));
    }
}

TEST(IconBitmaps, RefuseSizesOutsideTheLimit) {
    EXPECT_TRUE(icon_bitmap_to_rgba(icon(512, 512, 255)));
    EXPECT_FALSE(icon_bitmap_to_rgba(icon(513, 1, 255)));
    EXPECT_FALSE(icon_bitmap_to_rgba(icon(1, 513, 255)));
    EXPECT_FALSE(icon_bitmap_to_rgba(icon(0, 1, 255)));
    // A size from outside that its pixels do not match is refused before anything is made.
    IconBitmap lying = icon(4, 4, 255);
    lying.width = 512;
    lying.height = 512;
    EXPECT_FALSE(icon_bitmap_to_rgba(lying));
}

TEST(PictureCaches, IconsAreMadeOncePerPathFailuresIncluded) {
    BoundedCache<Picture> cache(ICON_CACHE_MAX);
    int loads = 0;
    const IconLoader loader = [&](const std::string& path) -> std::optional<IconBitmap> {
        ++loads;
        if (path.ends_with("none.exe")) return std::nullopt;
        return icon(16, 16, 255);
    };
    EXPECT_EQ(exe_icon_data_url("", cache, loader), std::nullopt);
    EXPECT_EQ(cache.size(), 0U);
    EXPECT_EQ(loads, 0);

    const auto first = exe_icon_data_url("C:\\Apps\\Tool.exe", cache, loader);
    ASSERT_TRUE(first);
    EXPECT_EQ(decoded(first).width, 16U);
    EXPECT_EQ(exe_icon_data_url("c:\\apps\\TOOL.EXE", cache, loader), first);
    EXPECT_EQ(exe_icon_data_url("/x/none.exe", cache, loader), std::nullopt);
    EXPECT_EQ(exe_icon_data_url("/x/none.exe", cache, loader), std::nullopt);
    EXPECT_EQ(loads, 2);

    for (int i = 0; i < 126; ++i) (void)exe_icon_data_url("/p/" + std::to_string(i), cache, loader);
    EXPECT_EQ(cache.size(), ICON_CACHE_MAX);
    (void)exe_icon_data_url("/p/the-129th", cache, loader);
    EXPECT_EQ(cache.size(), 1U);
}

TEST(PictureCaches, ThumbnailsAreKeptPerSessionUpToSixtyFour) {
    BoundedCache<Picture> cache(THUMBNAIL_CACHE_MAX);
    int loads = 0;
    const ArtworkLoader none = [&]() -> std::optional<RgbaImage> {
        ++loads;
        return std::nullopt;
    };
    EXPECT_EQ(media_thumbnail_data_url("spotify|song|band", cache, none), std::nullopt);
    EXPECT_EQ(media_thumbnail_data_url("spotify|song|band", cache, none), std::nullopt);
    EXPECT_EQ(loads, 1);

    const ArtworkLoader art = [&]() -> std::optional<RgbaImage> {
        ++loads;
        return filled(300, 300, [](auto, auto) { return Rgba{1, 2, 3, 255}; });
    };
    const auto picture = media_thumbnail_data_url("vlc|film|", cache, art);
    EXPECT_EQ(decoded(picture).width, 40U);
    for (int i = 0; i < 62; ++i) (void)media_thumbnail_data_url("k" + std::to_string(i), cache, none);
    EXPECT_EQ(cache.size(), THUMBNAIL_CACHE_MAX);
    EXPECT_EQ(media_thumbnail_data_url("vlc|film|", cache, art), picture);
    (void)media_thumbnail_data_url("the-65th", cache, none);
    EXPECT_EQ(cache.size(), 1U);
}

}  // namespace
}  // namespace zm::presence
