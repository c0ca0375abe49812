#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "shell/window.hpp"

namespace zm {
class App;
}

namespace zm::popup {

inline constexpr std::string_view POPUP_WINDOW = "popup-note";
inline constexpr std::string_view POPUP_TITLE = "Zolmar Notification";
inline constexpr double POPUP_WIDTH = 372;
inline constexpr double POPUP_MARGIN = 14;

// The pop-up page, served by the window's own resource hook.
extern const std::span<const std::uint8_t> POPUP_PAGE_HTML;

// A monitor's work area in physical pixels and its scale factor.
struct WorkArea {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    double scale = 1.0;
};
struct Geometry {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
};

// The window's place in the corner: 372 logical pixels wide, the height clamped to 96..540, a
// margin of 14, all scaled (a scale outside 0.25 < s <= 8 counts as 1), and never larger than
// the work area.
Geometry popup_geometry(const WorkArea& area, std::string_view corner, double height, double scale);

// The work area of the window's monitor, else of the primary monitor, else 0,0 1920 x 1040.
WorkArea popup_work_area(App& app, const shell::Window* window);

// {"prefs":{...},"items":[{"id","title","body","kind","tag","quiet","sticky","buttons"}]}
OrderedJson popup_payload_snapshot(App& app);

// Loop thread. Opens the window on first use, then brings the queue to the page.
void show_popup_on_main_thread(App& app);
// The existing window, or a new hidden one in the corner of the primary monitor; the error is
// "popup_open_failed: " and the shell's text.
std::expected<std::shared_ptr<shell::Window>, std::string> open_popup_window(App& app);
void position_popup_window(App& app, shell::Window& window);
void show_popup_no_activate(shell::Window& window);
// Hands the queue to the page once it is ready, and shows the window while cards exist.
void push_popup_payload(App& app);
// At quit: the window goes, the queue stays.
void destroy_popup_window(App& app);

// The page at "/" and "/index.html"; any other path is left to the shell.
std::optional<shell::LocalResource> serve_popup_page(std::string_view path);

}  // namespace zm::popup
