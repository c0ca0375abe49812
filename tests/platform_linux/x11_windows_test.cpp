// gtest first: the X headers define names (None, Bool) that gtest uses.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/x11_windows.hpp"
#include "xvfb.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace zm::platform::linux_x11 {
namespace {

// Windows of a client of the test's own on a display where no window manager runs.
class NoWindowManager : public X11 {
protected:
    void SetUp() override {
        X11::SetUp();
        if (IsSkipped()) return;
        client = XOpenDisplay(server.name().c_str());
        ASSERT_TRUE(client);
    }
    void TearDown() override {
        if (client) XCloseDisplay(client);
    }

    Window open_window(const char* title, bool with_pid, bool takes_close) {
        const Window w = XCreateSimpleWindow(client, DefaultRootWindow(client), 10, 10, 200, 100, 0, 0, 0);
        // The modern title in UTF-8 where the window has a pid to tell; else only the old one.
        if (with_pid) {
            const std::string text = title;
            XChangeProperty(client, w, XInternAtom(client, "_NET_WM_NAME", False),
                            XInternAtom(client, "UTF8_STRING", False), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
        } else {
            XStoreName(client, w, title);
        }
        if (with_pid) {
            const long pid = ::getpid();
            XChangeProperty(client, w, XInternAtom(client, "_NET_WM_PID", False), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        }
        if (takes_close) {
            Atom delete_window = XInternAtom(client, "WM_DELETE_WINDOW", False);
            XSetWMProtocols(client, w, &delete_window, 1);
        }
        XMapWindow(client, w);
        XSync(client, False);
        return w;
    }

    // What a window manager that was killed leaves on the root window: a check window that is gone.
    void leave_a_dead_manager_behind() {
        const Window gone = XCreateSimpleWindow(client, DefaultRootWindow(client), 0, 0, 1, 1, 0, 0, 0);
        XDestroyWindow(client, gone);
        const long id = static_cast<long>(gone);
        XChangeProperty(client, DefaultRootWindow(client),
                        XInternAtom(client, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
        XSync(client, False);
    }

    bool close_asked(Window w) {
        XSync(client, False);
        XEvent event;
        return XCheckTypedWindowEvent(client, w, ClientMessage, &event) &&
               static_cast<Atom>(event.xclient.data.l[0]) == XInternAtom(client, "WM_DELETE_WINDOW", False);
    }

    Display* client = nullptr;
};

TEST_F(NoWindowManager, TheRootsChildrenAreListedFocusedAndAskedToClose) {
    for (const bool dead_manager : {false, true}) {
        SCOPED_TRACE(dead_manager ? "a dead window manager's check window left behind" : "a bare root");
        if (dead_manager) leave_a_dead_manager_behind();
        const Window probe = open_window("Probe é", true, true);
        const Window plain = open_window("Plain", false, false);
        auto connection = X11Connection::open(server.name().c_str());
        ASSERT_TRUE(connection) << connection.error();
        X11Windows windows(**connection);

        const auto listed = windows.list();
        ASSERT_GE(listed.size(), 2u);
        EXPECT_EQ(listed[0].id, plain) << "front to back";
        EXPECT_EQ(listed[1], (WindowFacts{.id = probe,
                                          .pid = static_cast<std::uint32_t>(::getpid()),
                                          .title = "Probe é",
                                          .visible = true}));
        // Without _NET_WM_PID the server says which client made the window; the old title stands in.
        EXPECT_EQ(listed[0].pid, static_cast<std::uint32_t>(::getpid()));
        EXPECT_EQ(listed[0].title, "Plain");

        EXPECT_TRUE(windows.activate(probe));
        EXPECT_EQ(windows.foreground(), probe);
        EXPECT_TRUE(windows.restore(probe));
        EXPECT_TRUE(windows.request_close(probe));
        EXPECT_TRUE(close_asked(probe));
        EXPECT_FALSE(windows.request_close(plain)) << "a window that takes no close message";

        const WindowId made_up = 0x7ffff0;
        EXPECT_EQ(windows.find(made_up), std::nullopt);
        EXPECT_FALSE(windows.activate(made_up));
        EXPECT_FALSE(windows.request_close(made_up));
        // A refused id leaves nothing behind that fails the next call.
        EXPECT_TRUE(windows.activate(plain));

        XDestroyWindow(client, probe);
        XDestroyWindow(client, plain);
        XSync(client, False);
    }
}

}  // namespace
}  // namespace zm::platform::linux_x11
