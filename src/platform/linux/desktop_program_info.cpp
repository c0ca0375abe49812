#include "platform/linux/desktop_program_info.hpp"

#include <X11/Xatom.h>
#include <gio/gdesktopappinfo.h>

#include <array>
#include <filesystem>
#include <memory>
#include <span>

#include "platform/linux/gobject_ptr.hpp"
#include "platform/linux/net_wm_icon.hpp"
#include "platform/linux/picture_file.hpp"
#include "platform/linux/x11_connection.hpp"

namespace zm::platform::linux_x11 {
namespace {

using linux_glib::GObjectPtr;

// An icon file larger than this is not a program's icon.
constexpr std::size_t ICON_FILE_MAX = 1024 * 1024;
// Where themed icon names are looked up, best first; presence shows them at 40 pixels.
constexpr std::array<std::string_view, 7> ICON_FOLDERS = {
    "/usr/share/icons/hicolor/48x48/apps/",   "/usr/share/icons/hicolor/64x64/apps/",
    "/usr/share/icons/hicolor/128x128/apps/", "/usr/share/icons/hicolor/256x256/apps/",
    "/usr/share/icons/hicolor/32x32/apps/",   "/usr/share/pixmaps/",
    "/usr/share/icons/hicolor/512x512/apps/",
};

std::string real_path(const std::string& path) {
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
}

// The desktop entry that starts the program at image_path: the entry named after it, else one
// whose command is that program.
GObjectPtr<GAppInfo> desktop_entry_of(const std::string& image_path) {
    const std::string base = std::filesystem::path(image_path).filename().string();
    if (base.empty()) return nullptr;
    if (GDesktopAppInfo* named = g_desktop_app_info_new((base + ".desktop").c_str()))
        return GObjectPtr<GAppInfo>(G_APP_INFO(named));
    const std::string target = real_path(image_path);
    GList* all = g_app_info_get_all();
    GAppInfo* found = nullptr;
    for (GList* item = all; item && !found; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        const char* executable = g_app_info_get_executable(info);
        if (!executable || !*executable) continue;
        gchar* resolved = g_find_program_in_path(executable);
        if (resolved && real_path(resolved) == target) found = G_APP_INFO(g_object_ref(info));
        g_free(resolved);
    }
    g_list_free_full(all, g_object_unref);
    return GObjectPtr<GAppInfo>(found);
}

// A picture file as B, G, R, A rows, at most NET_WM_ICON_EDGE_MAX pixels a side.
std::optional<IconImage> load_icon_file(const std::string& path) {
    auto picture =
        linux_files::load_picture_file(path, ICON_FILE_MAX, static_cast<int>(NET_WM_ICON_EDGE_MAX));
    if (!picture) return std::nullopt;
    IconImage icon{.width = picture->width,
                   .height = picture->height,
                   .bgra = std::move(picture->rgba),
                   .mask_bgra = std::nullopt};
    for (std::size_t i = 0; i + 3 < icon.bgra.size(); i += 4) std::swap(icon.bgra[i], icon.bgra[i + 2]);
    return icon;
}

std::optional<IconImage> desktop_entry_icon(const std::string& image_path) {
    const auto entry = desktop_entry_of(image_path);
    GIcon* gicon = entry ? g_app_info_get_icon(entry.get()) : nullptr;
    if (!gicon) return std::nullopt;
    if (G_IS_FILE_ICON(gicon)) {
        gchar* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(gicon)));
        std::optional<IconImage> icon = path ? load_icon_file(path) : std::nullopt;
        g_free(path);
        return icon;
    }
    if (!G_IS_THEMED_ICON(gicon)) return std::nullopt;
    for (const gchar* const* name = g_themed_icon_get_names(G_THEMED_ICON(gicon)); *name; ++name) {
        // A themed name is a bare word; anything else could walk out of the icon folders.
        if (std::string_view(*name).find('/') != std::string_view::npos) continue;
        for (const std::string_view folder : ICON_FOLDERS)
            if (auto icon = load_icon_file(std::string(folder) + *name + ".png")) return icon;
    }
    return std::nullopt;
}

std::optional<IconImage> window_icon(X11Connection& connection, WindowId window) {
    return connection.with([&](Display* display) -> std::optional<IconImage> {
        const Atom net_wm_icon = XInternAtom(display, "_NET_WM_ICON", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The largest icon allowed plus its size, in 32-bit units; a longer property is cut there
        // and its last image, incomplete, is skipped.
        constexpr long LONGS_MAX = 2 + NET_WM_ICON_EDGE_MAX * NET_WM_ICON_EDGE_MAX;
        const int status = XGetWindowProperty(display, static_cast<Window>(window), net_wm_icon, 0, LONGS_MAX,
                                              False, XA_CARDINAL, &type, &format, &count, &after, &data);
        std::optional<IconImage> icon;
        if (status == Success && data && type == XA_CARDINAL && format == 32)
            icon = pick_net_wm_icon(std::span(reinterpret_cast<const unsigned long*>(data), count));
        if (data) XFree(data);
        return icon;
    });
}

}  // namespace

std::string DesktopProgramInfo::product_name(const std::string& image_path) {
    const auto entry = desktop_entry_of(image_path);
    const char* name = entry ? g_app_info_get_name(entry.get()) : nullptr;
    return name ? name : "";
}

std::optional<IconImage> DesktopProgramInfo::icon(const std::string& image_path, WindowId window) {
    if (display_ && window != 0)
        if (auto icon = window_icon(*display_, window)) return icon;
    return desktop_entry_icon(image_path);
}

}  // namespace zm::platform::linux_x11
