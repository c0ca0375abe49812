// Harness operation of screen sharing: how the simulated desktop's monitors, pixels, pointer and
// secure desktop stand.
#include "sim/harness.hpp"

namespace zm::sim {
namespace {

using Result = std::expected<void, std::string>;

std::expected<platform::DesktopRect, std::string> rect_of(const Json& value) {
    if (!value.is_array() || value.size() != 4 ||
        !std::ranges::all_of(value, [](const Json& v) { return v.is_number_integer(); }))
        return std::unexpected(std::string("a rectangle is [left, top, width, height]"));
    return platform::DesktopRect{value[0].get<std::int32_t>(), value[1].get<std::int32_t>(),
                                 value[2].get<std::int32_t>(), value[3].get<std::int32_t>()};
}

std::expected<SimScreen::Colour, std::string> colour_of(const Json& value) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu)
        return std::unexpected(std::string("a colour is a number 0xAARRGGBB"));
    return value.get<SimScreen::Colour>();
}

Result set_monitors(SimScreen& screen, const Json& list) {
    if (!list.is_array()) return std::unexpected(std::string("\"monitors\" is an array"));
    std::vector<platform::MonitorRect> monitors;
    for (const Json& m : list) {
        if (!m.is_object() || !m.contains("rect"))
            return std::unexpected(std::string("a monitor is {rect, primary}"));
        auto rect = rect_of(m["rect"]);
        if (!rect) return std::unexpected(rect.error());
        const bool primary = m.value("primary", false);
        monitors.push_back({rect->left, rect->top, rect->width, rect->height, primary});
    }
    screen.set_monitors(std::move(monitors));
    return {};
}

Result set_cursor(SimScreen& screen, const Json& cursor) {
    if (cursor.is_null()) {
        screen.set_cursor(nullptr);
        return {};
    }
    if (!cursor.is_object())
        return std::unexpected(std::string("\"cursor\" is {x, y, side, handle, colour} or null"));
    auto colour = colour_of(cursor.value("colour", Json(0xFFFFFFFFu)));
    if (!colour) return std::unexpected(colour.error());
    screen.set_cursor(solid_cursor({cursor.value("x", 0), cursor.value("y", 0)}, cursor.value("side", 32),
                                   cursor.value("handle", 1u), *colour));
    return {};
}

// {"op":"screen","monitors":[{"rect":[l,t,w,h],"primary":bool}],"secure":bool,
//  "cursor":{"x","y","side","handle","colour"}|null,"fill":colour,"paint":[{"rect":[...],"colour":N}],
//  "copy_error":"<text>"|""}
Result screen_op(Harness& h, const Json& op) {
    SimScreen& screen = h.desktop().screen;
    if (op.contains("monitors"))
        if (auto set = set_monitors(screen, op["monitors"]); !set) return set;
    if (op.contains("secure")) {
        if (!op["secure"].is_boolean()) return std::unexpected(std::string("\"secure\" is a boolean"));
        screen.set_secure(op["secure"].get<bool>());
    }
    if (op.contains("cursor"))
        if (auto set = set_cursor(screen, op["cursor"]); !set) return set;
    if (op.contains("fill")) {
        auto colour = colour_of(op["fill"]);
        if (!colour) return std::unexpected(colour.error());
        screen.fill(*colour);
    }
    if (op.contains("paint")) {
        if (!op["paint"].is_array()) return std::unexpected(std::string("\"paint\" is an array"));
        for (const Json& p : op["paint"]) {
            auto rect = rect_of(p.value("rect", Json()));
            auto colour = colour_of(p.value("colour", Json()));
            if (!rect) return std::unexpected(rect.error());
            if (!colour) return std::unexpected(colour.error());
            screen.paint(*rect, *colour);
        }
    }
    if (op.contains("copy_error")) {
        if (!op["copy_error"].is_string()) return std::unexpected(std::string("\"copy_error\" is a text"));
        screen.fail_copies(op["copy_error"].get<std::string>());
    }
    return {};
}

const RegisterOperation SCREEN{"screen", screen_op};

}  // namespace
}  // namespace zm::sim
