#include "config/icon.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace zm::config {
namespace {

constexpr std::size_t SIDE = 32;

std::uint8_t alpha_at(std::size_t x, std::size_t y) {
    return DEFAULT_ICON_RGBA[(y * SIDE + x) * 4 + 3];
}

TEST(DefaultWindowIcon, IsA32PixelSquareOverTheEmbeddedBytes) {
    const IconImage icon = default_window_icon();
    EXPECT_EQ(icon.width, SIDE);
    EXPECT_EQ(icon.height, SIDE);
    ASSERT_EQ(icon.rgba.size(), SIDE * SIDE * 4);
    EXPECT_EQ(icon.rgba.data(), DEFAULT_ICON_RGBA.data());
}

TEST(DefaultWindowIcon, HasSoftCornersAndAnOpaqueBody) {
    ASSERT_EQ(DEFAULT_ICON_RGBA.size(), SIDE * SIDE * 4);

    int clear = 0;
    int partly = 0;
    for (std::size_t i = 3; i < DEFAULT_ICON_RGBA.size(); i += 4) {
        if (DEFAULT_ICON_RGBA[i] == 0)
            ++clear;
        else if (DEFAULT_ICON_RGBA[i] < 255)
            ++partly;
    }
    EXPECT_EQ(clear, 16);
    EXPECT_EQ(partly, 76);

    for (std::size_t x : {std::size_t{0}, SIDE - 1}) {
        for (std::size_t y : {std::size_t{0}, SIDE - 1}) {
            EXPECT_EQ(alpha_at(x, y), 0) << "corner " << x << "," << y;
        }
    }
    // The rounding stays in the corners: the middle of the picture and of each edge are solid.
    const struct {
        std::size_t x, y;
    } solid[] = {
        {SIDE / 2, SIDE / 2}, {SIDE / 2, 0}, {SIDE / 2, SIDE - 1}, {0, SIDE / 2}, {SIDE - 1, SIDE / 2}};
    for (const auto& p : solid) {
        EXPECT_EQ(alpha_at(p.x, p.y), 255) << p.x << "," << p.y;
    }
}

}  // namespace
}  // namespace zm::config
