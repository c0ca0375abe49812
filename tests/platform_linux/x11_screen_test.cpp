#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "platform/linux/x11_screen.hpp"
#include "xvfb.hpp"

#include <X11/Xlib.h>
// X.h names a query class this way; the program's pointer picture has the name.
#undef CursorShape

namespace zm::platform::linux_x11 {
namespace {

TEST(MonitorLayout, ParseTable) {
    const auto two = parse_monitor_layout("1920x1080+0+0*,1280x1024+1920+0");
    ASSERT_TRUE(two);
    EXPECT_EQ(*two, (std::vector<MonitorRect>{{0, 0, 1920, 1080, true}, {1920, 0, 1280, 1024, false}}));
    const auto negative = parse_monitor_layout("800x600+-800+0");
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->front().left, -800);
    for (const char* bad :
         {"", "1920x1080", "1920x1080+0", "0x10+0+0", "1920x1080+0+0,", "axb+0+0", "10x10+0+0**"})
        EXPECT_FALSE(parse_monitor_layout(bad)) << bad;
}

TEST(MonitorLayout, TheMonitorAtTheOriginIsPrimaryWhenNoneIs) {
    std::vector<MonitorRect> monitors{{1920, 0, 800, 600, false}, {0, 0, 1920, 1080, false}};
    name_primary(monitors);
    EXPECT_FALSE(monitors[0].primary);
    EXPECT_TRUE(monitors[1].primary);
    std::vector<MonitorRect> named{{1920, 0, 800, 600, true}, {0, 0, 1920, 1080, false}};
    name_primary(named);
    EXPECT_TRUE(named[0].primary);
    EXPECT_FALSE(named[1].primary);
}

TEST_F(X11, MonitorsComeFromXRandROrTheLayoutOverride) {
    ::unsetenv("ZOLMAR_X11_MONITORS");
    auto plain = X11Screen::open(server.name().c_str());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->monitors(), (std::vector<MonitorRect>{{0, 0, 1600, 900, true}}));
    ::setenv("ZOLMAR_X11_MONITORS", "800x900+800+0,800x900+0+0", 1);
    auto split = X11Screen::open(server.name().c_str());
    ::unsetenv("ZOLMAR_X11_MONITORS");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->monitors(),
              (std::vector<MonitorRect>{{800, 0, 800, 900, false}, {0, 0, 800, 900, true}}));
}

TEST_F(X11, CopiesShowWhatWasPaintedAndThePointerIsRead) {
    auto screen = X11Screen::open(server.name().c_str());
    ASSERT_TRUE(screen);
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_TRUE(display);
    const Window root = DefaultRootWindow(display);
    GC gc = XCreateGC(display, root, 0, nullptr);
    XSetForeground(display, gc, 0x336699);
    XFillRectangle(display, root, gc, 810, 10, 20, 20);
    XWarpPointer(display, None, root, 0, 0, 0, 0, 1000, 500);
    XSync(display, False);

    std::array<std::uint8_t, 4> painted{}, outside{};
    std::uint32_t width = 0;
    const auto copied = screen->copy_area({800, 0, 800, 900}, [&](const PixelView& view) {
        width = view.width;
        std::copy_n(view.data + 15 * view.pitch + 15 * 4, 4, painted.begin());
        std::copy_n(view.data + 100 * view.pitch + 100 * 4, 4, outside.begin());
    });
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(width, 800u);
    EXPECT_EQ(painted[0], 0x99);
    EXPECT_EQ(painted[1], 0x66);
    EXPECT_EQ(painted[2], 0x33);
    EXPECT_NE(outside[0], 0x99);

    const auto cursor = screen->cursor();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->position, (Point{1000, 500}));
    EXPECT_GT(cursor->width, 0);
    EXPECT_EQ(cursor->pixels.size(), std::size_t(cursor->width) * cursor->height * 4);

    // A rectangle reaching past the screen is copied as far as the screen goes.
    std::uint32_t clipped = 0;
    ASSERT_TRUE(screen->copy_area({1500, 0, 800, 900}, [&](const PixelView& view) { clipped = view.width; }));
    EXPECT_EQ(clipped, 100u);
    XFreeGC(display, gc);
    XCloseDisplay(display);
}

TEST_F(X11, TheSecureDesktopFollowsTheTestHookElseTheLocker) {
    auto screen = X11Screen::open(server.name().c_str());
    ASSERT_TRUE(screen);
    screen->set_secure_override(true);
    EXPECT_FALSE(screen->input_desktop_is_default());
    screen->set_secure_override(false);
    EXPECT_TRUE(screen->input_desktop_is_default());
}

// A server in an IPC namespace of its own cannot see the program's shared memory and refuses to
// attach it, with an X error on the capture's own connection: that copy fails, and nothing else.
TEST(X11Errors, AnErrorOnTheCaptureConnectionFailsTheCopyWithoutEndingTheProcess) {
    Xvfb server({}, {"unshare", "--ipc"});
    if (server.name().empty()) GTEST_SKIP() << "no Xvfb in an IPC namespace of its own";
    auto screen = X11Screen::open(server.name().c_str());
    ASSERT_TRUE(screen);
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool lent = false;
        const auto copied = screen->copy_area({0, 0, 64, 64}, [&](const PixelView&) { lent = true; });
        ASSERT_FALSE(copied);
        EXPECT_EQ(copied.error(), "create_dc_failed");
        EXPECT_FALSE(lent);
    }
    // The connection itself is still good.
    EXPECT_EQ(screen->monitors(), (std::vector<MonitorRect>{{0, 0, 1600, 900, true}}));
    EXPECT_TRUE(screen->cursor());
    EXPECT_TRUE(screen->change_mark({0, 0, 1600, 900}));
}

}  // namespace
}  // namespace zm::platform::linux_x11
