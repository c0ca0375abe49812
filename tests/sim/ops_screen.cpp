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

// {"op":"clipboard","text":"<text>"|null,"fail":"<write error>"|null,"show":bool}: the simulated
// clipboard's text (null: it holds none), a failure of every read ("clipboard_busy") and write
// (the text) from now on (null: working again); "show" prints {"ev":"clipboard","text":...|null}.
Result clipboard_op(Harness& h, const Json& op) {
    SimClipboard& clipboard = h.desktop().clipboard;
    auto text_or_null = [&](const char* key) -> std::expected<std::optional<std::string>, std::string> {
        const Json& v = op[key];
        if (v.is_null()) return std::nullopt;
        if (!v.is_string()) return std::unexpected("\"" + std::string(key) + "\" is a text or null");
        return v.get<std::string>();
    };
    if (op.contains("text")) {
        auto text = text_or_null("text");
        if (!text) return std::unexpected(text.error());
        clipboard.set_text(*text);
    }
    if (op.contains("fail")) {
        auto error = text_or_null("fail");
        if (!error) return std::unexpected(error.error());
        clipboard.fail_with(*error);
    }
    if (op.value("show", false)) {
        const auto text = clipboard.text();
        h.output().line(
            dump(OrderedJson{{"ev", "clipboard"}, {"text", text ? OrderedJson(*text) : OrderedJson()}}));
    }
    return {};
}

// {"op":"curtain_window","excludable":bool,"error":"<text>"|null,"delay_ms":N}: whether curtain
// windows can be kept out of captures, a creation error from now on (null: none), and how long
// each creation takes.
Result curtain_window_op(Harness& h, const Json& op) {
    SimCurtainWindows& curtain = h.desktop().curtain;
    if (op.contains("excludable")) {
        if (!op["excludable"].is_boolean())
            return std::unexpected(std::string("\"excludable\" is a boolean"));
        curtain.set_excludable(op["excludable"].get<bool>());
    }
    if (op.contains("error")) {
        if (!op["error"].is_null() && !op["error"].is_string())
            return std::unexpected(std::string("\"error\" is a text or null"));
        curtain.fail_with(op["error"].is_null() ? std::nullopt
                                                : std::optional(op["error"].get<std::string>()));
    }
    if (op.contains("delay_ms")) {
        if (!op["delay_ms"].is_number_unsigned())
            return std::unexpected(std::string("\"delay_ms\" is a number"));
        curtain.set_create_delay(std::chrono::milliseconds(op["delay_ms"].get<std::uint64_t>()));
    }
    return {};
}

const RegisterOperation SCREEN{"screen", screen_op};
const RegisterOperation CLIPBOARD{"clipboard", clipboard_op};
const RegisterOperation CURTAIN_WINDOW{"curtain_window", curtain_window_op};

}  // namespace
}  // namespace zm::sim
