#include <sys/stat.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/mpris_sessions.hpp"
#include "platform/linux/net_wm_icon.hpp"
#include "platform/linux/picture_file.hpp"
#include "presence/png.hpp"
#include "sim/temp_folder.hpp"

namespace zm::platform {
namespace {

using linux_x11::pick_net_wm_icon;

// A _NET_WM_ICON property with one image per size, every pixel of one value.
std::vector<unsigned long> icon_property(std::initializer_list<std::pair<unsigned long, unsigned long>> sizes,
                                         unsigned long argb = 0x80102030) {
    std::vector<unsigned long> out;
    for (const auto& [w, h] : sizes) {
        out.push_back(w);
        out.push_back(h);
        out.insert(out.end(), w * h, argb);
    }
    return out;
}

TEST(NetWmIcon, PicksTheSmallestReachingTheWantedSizeElseTheLargest) {
    const struct {
        std::vector<unsigned long> property;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> picked;
    } cases[] = {
        {icon_property({{16, 16}, {48, 48}, {128, 128}}), std::pair{48u, 48u}},
        {icon_property({{128, 128}, {40, 40}, {16, 16}}), std::pair{40u, 40u}},
        {icon_property({{16, 16}, {32, 32}}), std::pair{32u, 32u}},
        {icon_property({{600, 2}, {16, 16}}), std::pair{16u, 16u}},  // over the edge limit: skipped
        {icon_property({{512, 512}}), std::pair{512u, 512u}},
        {icon_property({{513, 1}}), std::nullopt},
        {icon_property({}), std::nullopt},
        {{0, 0}, std::nullopt},
        {{16}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto icon = pick_net_wm_icon(c.property);
        ASSERT_EQ(icon.has_value(), c.picked.has_value());
        if (!icon) continue;
        EXPECT_EQ(std::pair(icon->width, icon->height), *c.picked);
        EXPECT_EQ(icon->bgra.size(), std::size_t{icon->width} * icon->height * 4);
    }
}

TEST(NetWmIcon, SizesThatClaimMoreThanThePropertyHoldsEndTheReading) {
    auto property = icon_property({{16, 16}});
    // A width and height whose product overflows 32 bits, and one whose product is just past
    // what is left: neither may be read, and what came before still counts.
    for (const auto& [w, h] :
         {std::pair{0x10000ul, 0x10000ul}, std::pair{0xfffffffful, 0xfffffffful}, std::pair{4ul, 4ul}}) {
        auto bad = property;
        bad.push_back(w);
        bad.push_back(h);
        bad.insert(bad.end(), 15, 0);
        const auto icon = pick_net_wm_icon(bad);
        ASSERT_TRUE(icon) << w << "x" << h;
        EXPECT_EQ(icon->width, 16u);
    }
    // Only the low 32 bits of each element are the value.
    EXPECT_FALSE(pick_net_wm_icon(std::vector<unsigned long>{0x100000000ul, 0x100000000ul}));
}

TEST(NetWmIcon, PixelsComeOutAsBlueGreenRedAlpha) {
    const auto icon = pick_net_wm_icon(icon_property({{1, 1}}, 0x80102030));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->bgra, (std::vector<std::uint8_t>{0x30, 0x20, 0x10, 0x80}));
}

TEST(Mpris, TheApplicationIsTheBusNameAfterThePrefixWithoutItsInstance) {
    const struct {
        std::string_view name;
        std::optional<std::string> app;
    } cases[] = {
        {"org.mpris.MediaPlayer2.spotify", "spotify"},
        {"org.mpris.MediaPlayer2.vlc.instance4242", "vlc"},
        {"org.mpris.MediaPlayer2.chromium.instance", "chromium.instance"},
        {"org.mpris.MediaPlayer2.firefox.instance_1_23", "firefox.instance_1_23"},
        {"org.mpris.MediaPlayer2", std::nullopt},
        {"org.freedesktop.Notifications", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(linux_dbus::mpris_app_id(c.name), c.app) << c.name;
}

TEST(Mpris, ArtworkOnlyFromSmallLocalFiles) {
    const sim::TempFolder folder("zm_art");
    const auto& dir = folder.path();
    // A 2x1 PNG: one opaque red pixel, one transparent.
    const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
        0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4,
        0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00, 0x0f, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
        0xcf, 0xc0, 0x00, 0x44, 0x0c, 0x0c, 0x00, 0x0c, 0xfc, 0x01, 0xff, 0x5c, 0xfd, 0x14, 0x95,
        0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
    };
    const auto small = dir / "cover.png";
    std::ofstream(small, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
    const auto large = dir / "large.png";
    {
        std::ofstream out(large, std::ios::binary);
        out.write(reinterpret_cast<const char*>(png), sizeof png);
        out << std::string(linux_dbus::ARTWORK_FILE_MAX, '\0');
    }

    const auto art = linux_dbus::load_mpris_artwork("file://" + small.string());
    ASSERT_TRUE(art);
    EXPECT_EQ(art->width, 2u);
    EXPECT_EQ(art->height, 1u);
    ASSERT_EQ(art->rgba.size(), 8u);
    EXPECT_EQ(art->rgba[0], 0xff);
    EXPECT_EQ(art->rgba[3], 0xff);
    EXPECT_EQ(art->rgba[7], 0x00);

    // A FIFO in a file's place is refused at once, never waited on for a writer.
    const auto fifo = dir / "fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const std::string refused[] = {"file://" + large.string(),      "file://" + dir.string(),
                                   "file://" + fifo.string(),       "http://127.0.0.1:9/cover.png",
                                   "https://example.com/cover.png", small.string(),
                                   "file:///nonexistent.png",       ""};
    for (const std::string& url : refused) EXPECT_FALSE(linux_dbus::load_mpris_artwork(url)) << url;
}

TEST(Mpris, LargeArtworkIsShrunkToFitKeepingItsShape) {
    const sim::TempFolder folder("zm_art");
    const struct {
        std::uint32_t width, height, want_width, want_height;
    } cases[] = {
        {1024, 256, 512, 128}, {300, 1200, 128, 512}, {700, 700, 512, 512},
        {512, 40, 512, 40},    {20, 10, 20, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const presence::RgbaImage image{
            .width = c.width, .height = c.height, .pixels = Bytes(std::size_t{c.width} * c.height * 4, 0x7f)};
        const auto png = presence::encode_png(image);
        ASSERT_TRUE(png);
        const auto file = folder.path() / "cover.png";
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
        const auto art = linux_dbus::load_mpris_artwork("file://" + file.string());
        ASSERT_TRUE(art);
        EXPECT_EQ(art->width, c.want_width);
        EXPECT_EQ(art->height, c.want_height);
        EXPECT_EQ(art->rgba.size(), std::size_t{c.want_width} * c.want_height * 4);
    }
}

// A valid grey PNG, every pixel black, streamed through zlib so that a large picture needs no
// large buffer: a few kilobytes of file can claim millions of pixels.
std::string grey_png(std::uint32_t width, std::uint32_t height) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    const auto put32 = [](std::string& to, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) to.push_back(static_cast<char>(v >> shift));
    };
    const auto chunk = [&](std::string_view type, const std::string& data) {
        put32(out, static_cast<std::uint32_t>(data.size()));
        const std::string typed = std::string(type) + data;
        out += typed;
        put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                                    static_cast<uInt>(typed.size()))));
    };
    std::string header;
    put32(header, width);
    put32(header, height);
    header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace
    chunk("IHDR", header);

    z_stream z{};
    EXPECT_EQ(deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
    std::string pixels;
    std::vector<unsigned char> row(std::size_t{width} + 1, 0);  // filter byte, then the row
    std::vector<unsigned char> buffer(64 * 1024);
    for (std::uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = row.data();
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            pixels.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk("IDAT", pixels);
    chunk("IEND", "");
    return out;
}

TEST(PictureFile, APictureClaimingTooManyPixelsIsRefusedBeforeItIsDecoded) {
    const sim::TempFolder folder("zm_art");
    const auto file = folder.path() / "cover.png";
    const auto write = [&](std::uint32_t width, std::uint32_t height) {
        const std::string png = grey_png(width, height);
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(png.data(), static_cast<std::streamsize>(png.size()));
        return png.size();
    };

    // At the limit and one pixel row past it, both from small files.
    const struct {
        std::uint32_t width, height;
        std::uint64_t max_pixels;
        bool decoded;
    } cases[] = {{20, 10, 200, true}, {20, 10, 199, false}, {20, 11, 200, false}, {1, 1, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " max " +
                     std::to_string(c.max_pixels));
        write(c.width, c.height);
        const auto picture = linux_files::load_picture_file(file.string(), 1024 * 1024, 512, c.max_pixels);
        ASSERT_EQ(picture.has_value(), c.decoded);
        if (picture) {
            EXPECT_EQ(picture->rgba.size(), std::size_t{c.width} * c.height * 4);
        }
    }

    // Cover art of a few kilobytes that would decode into tens of megabytes.
    const std::size_t bytes = write(4097, 4096);
    ASSERT_LT(bytes, linux_dbus::ARTWORK_FILE_MAX);
    EXPECT_FALSE(linux_dbus::load_mpris_artwork("file://" + file.string()));
    // The same shape within the limit is still shown.
    write(4096, 4096);
    const auto art = linux_dbus::load_mpris_artwork("file://" + file.string());
    ASSERT_TRUE(art);
    EXPECT_EQ(std::pair(art->width, art->height), std::pair(512u, 512u));
}

}  // namespace
}  // namespace zm::platform
