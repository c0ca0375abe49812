#include "shell/gtk/window_state_file.hpp"

#include <algorithm>
#include <limits>

#include "base/json.hpp"
#include "shell/facilities.hpp"

namespace zm::shell::gtk {
namespace {

std::optional<std::int32_t> int32_field(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    const auto value = it->get<std::int64_t>();
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

constexpr std::int32_t X_COORDINATE_MIN = std::numeric_limits<std::int16_t>::min();
constexpr std::int32_t X_COORDINATE_MAX = std::numeric_limits<std::int16_t>::max();

}  // namespace

WindowStates parse_window_states(std::string_view text) {
    WindowStates states;
    const auto json = parse_json(text);
    if (!json || !json->is_object()) return states;
    for (const auto& [label, entry] : json->items()) {
        if (!entry.is_object()) continue;
        SavedWindow saved;
        const auto x = int32_field(entry, "x"), y = int32_field(entry, "y");
        if (x && y) saved.position = PhysicalPosition{*x, *y};
        const auto width = int32_field(entry, "width"), height = int32_field(entry, "height");
        if (width && height && *width > 0 && *height > 0) saved.size = PhysicalSize{*width, *height};
        if (const auto it = entry.find("maximized"); it != entry.end() && it->is_boolean())
            saved.maximized = it->get<bool>();
        states[label] = saved;
    }
    return states;
}

std::string window_states_text(const WindowStates& states) {
    Json out = Json::object();
    for (const auto& [label, saved] : states) {
        Json entry = Json::object();
        if (saved.position) {
            entry["x"] = saved.position->x;
            entry["y"] = saved.position->y;
        }
        if (saved.size) {
            entry["width"] = saved.size->width;
            entry["height"] = saved.size->height;
        }
        if (saved.maximized) entry["maximized"] = *saved.maximized;
        out[label] = entry;
    }
    return dump(out, 2);
}

WindowStates merge_window_states(WindowStates stored, const WindowStates& now, std::uint32_t flags) {
    for (const auto& [label, saved] : now) {
        SavedWindow& target = stored[label];
        if ((flags & STATE_POSITION) && saved.position) target.position = saved.position;
        if ((flags & STATE_SIZE) && saved.size) target.size = saved.size;
        if ((flags & STATE_MAXIMIZED) && saved.maximized) target.maximized = saved.maximized;
    }
    return stored;
}

bool shows_on_some_monitor(const PhysicalPosition& position, const PhysicalSize& size,
                           std::span<const ScreenArea> monitors) {
    const std::int64_t left = position.x, top = position.y;
    const std::int64_t right = left + size.width, bottom = top + size.height;
    return std::ranges::any_of(monitors, [&](const ScreenArea& m) {
        return left < std::int64_t{m.x} + m.width && right > m.x && top < std::int64_t{m.y} + m.height &&
               bottom > m.y;
    });
}

SavedWindow within_window_system(SavedWindow saved) {
    if (saved.position) {
        saved.position->x = std::clamp(saved.position->x, X_COORDINATE_MIN, X_COORDINATE_MAX);
        saved.position->y = std::clamp(saved.position->y, X_COORDINATE_MIN, X_COORDINATE_MAX);
    }
    if (saved.size) {
        saved.size->width = std::clamp(saved.size->width, 1, X_COORDINATE_MAX);
        saved.size->height = std::clamp(saved.size->height, 1, X_COORDINATE_MAX);
    }
    return saved;
}

}  // namespace zm::shell::gtk
