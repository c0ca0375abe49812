#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/mpris_sessions.hpp"
#include "platform/linux/net_wm_icon.hpp"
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

}  // namespace
}  // namespace zm::platform
