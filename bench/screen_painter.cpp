// Paints the root window of an X display with known colours: one fill, or, with a period in
// milliseconds, a new colour every period so that every capture sees a changed screen. Runs until
// it is killed.
//
//   zolmar-bench-screen-painter DISPLAY [PERIOD_MS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <X11/Xlib.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DISPLAY [PERIOD_MS]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(argv[1]);
    if (!display) {
        std::fprintf(stderr, "cannot open display %s\n", argv[1]);
        return 1;
    }
    const long period_ms = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const unsigned width = static_cast<unsigned>(DisplayWidth(display, screen));
    const unsigned height = static_cast<unsigned>(DisplayHeight(display, screen));
    GC gc = XCreateGC(display, root, 0, nullptr);

    unsigned long colour = 0x204060;
    const auto period = std::chrono::milliseconds(period_ms);
    auto next = std::chrono::steady_clock::now();
    do {
        // A full fill and a moving stripe: the sampled hash and the comparison both see a change.
        XSetForeground(display, gc, colour);
        XFillRectangle(display, root, gc, 0, 0, width, height);
        XSetForeground(display, gc, colour ^ 0xFFFFFF);
        XFillRectangle(display, root, gc, 0, static_cast<int>(colour % height), width, 8);
        XSync(display, False);
        colour = (colour + 0x010203) & 0xFFFFFF;
        next += period;
        std::this_thread::sleep_until(next);
    } while (period_ms > 0);
    // A static screen stays as painted while the process lives.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
