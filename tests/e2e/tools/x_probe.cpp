// zolmar-x-probe: a focused X window that reports what reaches it, one JSON line per event on
// stdout: {"ev":"ready","window":id,"pid":n}, {"ev":"key","keysym":"name","text":"<UTF-8>"} for
// each key press, {"ev":"button","button":n,"down":bool}, {"ev":"motion","x":n,"y":n} and
// {"ev":"close"} when asked to close (it then ends). Title: the first argument.
// With --repeat it prints instead one line of each keyboard device's auto-repeat settings and ends:
// {"ev":"repeat","keyboards":[{"name":"...","master":bool,"on":bool,"delay":ms,"interval":ms,
// "keys":"<per-key mask in hex>"}]}. With --slow-keys <ms> it turns slow keys on with that delay
// (0: off) and ends.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void append_utf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The character a keysym types, the way the program's keysyms encode characters.
std::string text_of(KeySym keysym) {
    std::string out;
    if ((keysym >= 0x20 && keysym < 0x7F) || (keysym >= 0xA0 && keysym <= 0xFF))
        append_utf8(out, keysym);
    else if ((keysym & 0xFF000000) == 0x01000000)
        append_utf8(out, keysym & 0x00FFFFFF);
    return out;
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

int print_repeat(Display* display) {
    int major = 2, minor = 0, count = 0;
    if (XIQueryVersion(display, &major, &minor) != Success) return 1;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    std::string out = "{\"ev\":\"repeat\",\"keyboards\":[";
    for (int i = 0; i < count; ++i) {
        const XIDeviceInfo& d = devices[i];
        if (d.use != XIMasterKeyboard && d.use != XISlaveKeyboard) continue;
        XkbDescPtr xkb = XkbAllocKeyboard();
        if (xkb) xkb->device_spec = static_cast<unsigned short>(d.deviceid);
        if (!xkb || XkbGetControls(display, XkbPerKeyRepeatMask | XkbRepeatKeysMask | XkbControlsEnabledMask,
                                   xkb) != Success) {
            if (xkb) XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
            XIFreeDeviceInfo(devices);
            return 1;
        }
        std::string keys;
        for (unsigned char byte : xkb->ctrls->per_key_repeat) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", byte);
            keys += hex;
        }
        if (out.back() == '}') out += ',';
        out += "{\"name\":" + json_string(d.name) +
               ",\"master\":" + (d.use == XIMasterKeyboard ? "true" : "false") +
               ",\"on\":" + ((xkb->ctrls->enabled_ctrls & XkbRepeatKeysMask) ? "true" : "false") +
               ",\"delay\":" + std::to_string(xkb->ctrls->repeat_delay) +
               ",\"interval\":" + std::to_string(xkb->ctrls->repeat_interval) + ",\"keys\":\"" + keys + "\"}";
        XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
    }
    XIFreeDeviceInfo(devices);
    std::printf("%s]}\n", out.c_str());
    return 0;
}

int set_slow_keys(Display* display, int delay_ms) {
    XkbDescPtr xkb = XkbAllocKeyboard();
    if (!xkb) return 1;
    xkb->device_spec = XkbUseCoreKbd;
    bool ok = XkbGetControls(display, XkbSlowKeysMask, xkb) == Success;
    if (ok && delay_ms > 0) {
        xkb->ctrls->slow_keys_delay = static_cast<unsigned short>(delay_ms);
        ok = XkbSetControls(display, XkbSlowKeysMask, xkb);
    }
    ok = ok && XkbChangeEnabledControls(display, XkbUseCoreKbd, XkbSlowKeysMask,
                                        delay_ms > 0 ? XkbSlowKeysMask : 0);
    XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
    XSync(display, False);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "zolmar-x-probe: no display\n");
        return 1;
    }
    if (argc > 1 && std::string(argv[1]) == "--repeat") return print_repeat(display);
    if (argc > 2 && std::string(argv[1]) == "--slow-keys") return set_slow_keys(display, std::atoi(argv[2]));
    const std::string title = argc > 1 ? argv[1] : "Zolmar X probe";
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 10, 10, 400, 300, 0,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    XSelectInput(
        display, window,
        KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask);
    Xutf8SetWMProperties(display, window, title.c_str(), title.c_str(), nullptr, 0, nullptr, nullptr,
                         nullptr);
    const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window, net_wm_name, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &delete_window, 1);
    XMapRaised(display, window);

    bool ready = false;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
            case MapNotify:
                if (!ready) {
                    ready = true;
                    XSetInputFocus(display, window, RevertToParent, CurrentTime);
                    std::printf("{\"ev\":\"ready\",\"window\":%lu,\"pid\":%ld}\n", window, pid);
                }
                break;
            case MappingNotify:
                XRefreshKeyboardMapping(&event.xmapping);
                break;
            case KeyPress: {
                char buffer[32];
                KeySym keysym = NoSymbol;
                XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
                const char* name = XKeysymToString(keysym);
                std::printf("{\"ev\":\"key\",\"keysym\":%s,\"text\":%s}\n",
                            json_string(name ? name : "").c_str(), json_string(text_of(keysym)).c_str());
                break;
            }
            case ButtonPress:
            case ButtonRelease:
                std::printf("{\"ev\":\"button\",\"button\":%u,\"down\":%s}\n", event.xbutton.button,
                            event.type == ButtonPress ? "true" : "false");
                break;
            case MotionNotify:
                std::printf("{\"ev\":\"motion\",\"x\":%d,\"y\":%d}\n", event.xmotion.x_root,
                            event.xmotion.y_root);
                break;
            case ClientMessage:
                if (static_cast<Atom>(event.xclient.data.l[0]) == delete_window) {
                    std::printf("{\"ev\":\"close\"}\n");
                    std::fflush(stdout);
                    XCloseDisplay(display);
                    return 0;
                }
                break;
            default:
                break;
        }
        std::fflush(stdout);
    }
}
