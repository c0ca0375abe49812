#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "remote_screen/capture.hpp"
#include "remote_screen/cursor_overlay.hpp"
#include "remote_screen/frame_header.hpp"
#include "remote_screen/scaler.hpp"
#include "sim/sim_screen.hpp"

namespace zm::remote_screen {
namespace {

// A source whose pixel (x, y) is B = x, G = y, R = x + y, A = 7, so each output pixel names the
// source pixels it came from.
struct Source {
    std::uint32_t width, height;
    std::vector<std::uint8_t> bytes;
    Source(std::uint32_t w, std::uint32_t h, std::size_t pad = 0) : width(w), height(h), pitch(w * 4 + pad) {
        bytes.assign(pitch * h, 0xEE);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t* p = bytes.data() + y * pitch + x * 4;
                p[0] = static_cast<std::uint8_t>(x);
                p[1] = static_cast<std::uint8_t>(y);
                p[2] = static_cast<std::uint8_t>(x + y);
                p[3] = 7;
            }
    }
    platform::PixelView view() const { return {bytes.data(), bytes.size(), width, height, pitch}; }
    std::size_t pitch;
};

std::array<std::uint8_t, 4> at(const std::vector<std::uint8_t>& image, std::uint32_t width, std::uint32_t x,
                               std::uint32_t y) {
    const std::uint8_t* p = image.data() + (std::size_t{y} * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(Scaler, SameSizeIsAnExactCopyAlsoThroughAPaddedPitch) {
    for (std::size_t pad : {0, 12}) {
        const Source source(6, 4, pad);
        std::vector<std::uint8_t> out(6 * 4 * 4);
        ColumnTable columns;
        scale_frame(source.view(), 6, 4, true, out, columns);
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 6; ++x)
                EXPECT_EQ(at(out, 6, x, y), (std::array<std::uint8_t, 4>{std::uint8_t(x), std::uint8_t(y),
                                                                         std::uint8_t(x + y), 7}));
    }
}

TEST(Scaler, SharpAveragesTwoByTwoBlocksRoundingDownAndMakesPixelsOpaque) {
    // Each output pixel is the floor of the mean of the two rows' floored means: the block of
    // R values (6, 7 / 7, 8) gives 6, not 7.
    const Source source(6, 4);
    std::vector<std::uint8_t> out(3 * 2 * 4);
    ColumnTable columns;
    scale_frame(source.view(), 3, 2, true, out, columns);
    EXPECT_EQ(at(out, 3, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(at(out, 3, 1, 0), (std::array<std::uint8_t, 4>{2, 0, 2, 255}));
    EXPECT_EQ(at(out, 3, 2, 1), (std::array<std::uint8_t, 4>{4, 2, 6, 255}));
}

TEST(Scaler, FactorThreeAveragesTheFirstTwoOfEachCell) {
    const Source source(9, 6);
    std::vector<std::uint8_t> out(3 * 2 * 4);
    ColumnTable columns;
    scale_frame(source.view(), 3, 2, true, out, columns);
    // Cell (1, 1) starts at source (3, 3): mean of x 3..4 and y 3..4.
    EXPECT_EQ(at(out, 3, 1, 1), (std::array<std::uint8_t, 4>{3, 3, 6, 255}));
}

TEST(Scaler, SmoothOrLessThanHalfIsNearestNeighbour) {
    const Source source(6, 4);
    ColumnTable columns;
    std::vector<std::uint8_t> smooth(3 * 2 * 4);
    scale_frame(source.view(), 3, 2, false, smooth, columns);
    EXPECT_EQ(at(smooth, 3, 1, 1), (std::array<std::uint8_t, 4>{2, 2, 4, 255}));
    std::vector<std::uint8_t> wide(4 * 3 * 4);
    scale_frame(source.view(), 4, 3, true, wide, columns);  // 6 -> 4 is less than half: no average
    EXPECT_EQ(at(wide, 4, 3, 2), (std::array<std::uint8_t, 4>{4, 2, 6, 255}));
}

TEST(Scaler, RowsMissingFromTheSourceAreLeftAsTheyWere) {
    Source source(4, 4);
    source.bytes.resize(source.pitch * 2);  // only two rows arrived
    std::vector<std::uint8_t> out(2 * 2 * 4, 0x11);
    ColumnTable columns;
    scale_frame(source.view(), 2, 2, false, out, columns);
    EXPECT_EQ(at(out, 2, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(at(out, 2, 0, 1), (std::array<std::uint8_t, 4>{0x11, 0x11, 0x11, 0x11}));
}

TEST(FrameHeader, BytesAreLittleEndianAndClamped) {
    std::array<std::uint8_t, 24> out{};
    write_frame_header(out.data(), {.kind = FrameKind::image,
                                    .monitor = 300,
                                    .width = 1280,
                                    .height = 720,
                                    .monitor_width = 70000,
                                    .monitor_height = -5,
                                    .flags = FLAG_RGBA,
                                    .sequence = 0x01020304,
                                    .capture_time = 0x1122334455667788ull});
    const std::array<std::uint8_t, 24> expected{0,    255,  0x00, 0x05, 0xD0, 0x02, 0xFF, 0xFF,
                                                0,    0,    6,    0,    0x04, 0x03, 0x02, 0x01,
                                                0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(out, expected);
}

TEST(FrameHeader, BareHeadersCarryOnlyKindMonitorAndTime) {
    EXPECT_EQ(bare_header(FrameKind::off, 300, std::nullopt),
              (Bytes{3, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bare_header(FrameKind::secure, 1, 5),
              (Bytes{2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Rgba, SwapsRedAndBlueAndMakesOpaque) {
    Bytes pixels{1, 2, 3, 4, 10, 20, 30, 0};
    to_rgba(pixels);
    EXPECT_EQ(pixels, (Bytes{3, 2, 1, 255, 30, 20, 10, 255}));
}

TEST(Cursor, PositionSizeAndSignatureFollowTheScale) {
    sim::SimScreen screen;
    auto shape = sim::solid_cursor({1000, 500}, 32, 0xAB, 0xFF00FF00);
    shape->hot_spot = {4, 2};
    screen.set_cursor(shape);
    struct Case {
        std::uint32_t out_w, out_h;
        std::int32_t x, y, side;
    };
    const Case cases[] = {
        {1920, 1080, 996, 498, 32},
        {960, 540, 498, 249, 16},
        {480, 270, 249, 125, 12},  // 124.5 rounds away from zero; the pointer never gets smaller than 12
        {3840, 2160, 1992, 996, 48},
    };
    for (const Case& c : cases) {
        const auto cursor = query_cursor(screen, {0, 0, 1920, 1080}, c.out_w, c.out_h);
        ASSERT_TRUE(cursor);
        EXPECT_EQ(cursor->x, c.x) << c.out_w;
        EXPECT_EQ(cursor->y, c.y) << c.out_w;
        EXPECT_EQ(cursor->draw_width, c.side) << c.out_w;
        EXPECT_EQ(cursor->draw_height, c.side) << c.out_w;
        EXPECT_EQ(cursor->signature,
                  (0xABull << 32) | (std::uint64_t(c.x & 0xFFFF) << 16) | (c.y & 0xFFFF) | 1);
    }
}

TEST(Cursor, HiddenOrOnAnotherMonitorGivesNone) {
    sim::SimScreen screen;
    EXPECT_FALSE(query_cursor(screen, {0, 0, 1920, 1080}, 1920, 1080));
    screen.set_cursor(sim::solid_cursor({1920, 10}, 32, 1, 0xFFFFFFFF));
    EXPECT_FALSE(query_cursor(screen, {0, 0, 1920, 1080}, 1920, 1080));
    EXPECT_TRUE(query_cursor(screen, {1920, 0, 1280, 1024}, 1280, 1024));
}

TEST(Cursor, DrawnClippedToThePicture) {
    CursorSnapshot cursor{.signature = 1,
                          .shape = sim::solid_cursor({0, 0}, 2, 1, 0xFFFF0000),  // opaque red
                          .x = -1,
                          .y = 2,
                          .draw_width = 2,
                          .draw_height = 2};
    Bytes image(3 * 3 * 4, 0);
    draw_cursor_into_buffer(image, 3, 3, cursor);
    // Only column 0 of row 2 is covered.
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 3; ++x) {
            const bool covered = x == 0 && y == 2;
            EXPECT_EQ(image[(y * 3 + x) * 4 + 2], covered ? 0xFF : 0) << x << "," << y;
        }
    cursor.x = 5;  // entirely outside
    Bytes untouched(3 * 3 * 4, 0);
    draw_cursor_into_buffer(untouched, 3, 3, cursor);
    EXPECT_EQ(untouched, Bytes(3 * 3 * 4, 0));
}

TEST(Cursor, TranslucentPixelsBlendOverThePicture) {
    // Premultiplied half-transparent white over a black picture gives mid grey.
    CursorSnapshot cursor{.signature = 1,
                          .shape = sim::solid_cursor({0, 0}, 1, 1, 0x80808080),
                          .draw_width = 1,
                          .draw_height = 1};
    Bytes image{0, 0, 0, 255};
    draw_cursor_into_buffer(image, 1, 1, cursor);
    EXPECT_EQ(image, (Bytes{0x80, 0x80, 0x80, 255}));
}

}  // namespace
}  // namespace zm::remote_screen
