// Harness operations of PC Remote: the simulated desktop's input side, and a client holding input.
#include <set>

#include "remote/config_file.hpp"
#include "remote/held_input.hpp"
#include "remote/session.hpp"
#include "sim/harness.hpp"

namespace zm::sim {
namespace {

std::expected<std::int32_t, std::string> int32_of(const Json& value, const std::string& key) {
    if (!value.is_number_integer() || value.get<std::int64_t>() < INT32_MIN ||
        value.get<std::int64_t>() > INT32_MAX)
        return std::unexpected("\"" + key + "\" needs whole numbers");
    return static_cast<std::int32_t>(value.get<std::int64_t>());
}

std::expected<std::vector<std::int32_t>, std::string> ints_of(const Json& value, const std::string& key,
                                                              std::size_t count) {
    if (!value.is_array() || value.size() != count)
        return std::unexpected("\"" + key + "\" needs " + std::to_string(count) + " numbers");
    std::vector<std::int32_t> out;
    for (const Json& n : value) {
        auto one = int32_of(n, key);
        if (!one) return std::unexpected(one.error());
        out.push_back(*one);
    }
    return out;
}

// {"op":"desktop","held":[vk,...],"pointer":[x,y]|null,"virtual_desktop":[left,top,width,height],
//  "accept_input":N|null,"power_fails":bool,"uptime_s":N}: only the keys given change.
std::expected<void, std::string> desktop(Harness& h, const Json& op) {
    SimDesktop& d = h.desktop();
    for (const auto& [key, value] : op.items()) {
        if (key == "op") continue;
        if (key == "held") {
            if (!value.is_array()) return std::unexpected("\"held\" needs virtual-key codes");
            std::set<std::uint16_t> held;
            for (const Json& vk : value) {
                if (!vk.is_number_unsigned() || vk.get<std::uint64_t>() > 0xFFFF)
                    return std::unexpected("\"held\" needs virtual-key codes");
                held.insert(vk.get<std::uint16_t>());
            }
            d.keys.set_held(std::move(held));
        } else if (key == "pointer") {
            if (value.is_null()) {
                d.pointer.set_position(std::nullopt);
                continue;
            }
            auto xy = ints_of(value, key, 2);
            if (!xy) return std::unexpected(xy.error());
            d.pointer.set_position(platform::Point{(*xy)[0], (*xy)[1]});
        } else if (key == "virtual_desktop") {
            auto rect = ints_of(value, key, 4);
            if (!rect) return std::unexpected(rect.error());
            d.pointer.set_virtual_desktop({(*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]});
        } else if (key == "accept_input") {
            if (!value.is_null() && !value.is_number_unsigned())
                return std::unexpected("\"accept_input\" needs a count or null");
            d.input.accept_at_most(value.is_null() ? std::nullopt : std::optional(value.get<std::size_t>()));
        } else if (!apply_power_condition(d, key, value)) {
            return std::unexpected("unknown or mistyped \"" + key + "\"");
        }
    }
    return {};
}

// {"op":"remote_press_button","client":"cloud","button":"left","modifiers":["ctrl",...]}: a
// client presses and holds a mouse button through PC Remote, as its mouse_down does.
std::expected<void, std::string> remote_press_button(Harness& h, const Json& op) {
    const Json& client = op.contains("client") ? op["client"] : Json("cloud");
    const Json& button = op.contains("button") ? op["button"] : Json("left");
    const Json& modifiers = op.contains("modifiers") ? op["modifiers"] : Json::array();
    if (!client.is_string() || !button.is_string() || !modifiers.is_array() ||
        !std::ranges::all_of(modifiers, [](const Json& m) { return m.is_string(); }))
        return std::unexpected("needs a string \"client\" and \"button\" and a list of \"modifiers\"");
    return remote::press_client_button(h.app(), client.get<std::string>(), button.get<std::string>(),
                                       modifiers.get<std::vector<std::string>>());
}

const RegisterOperation DESKTOP{"desktop", desktop};
const RegisterOperation REMOTE_PRESS_BUTTON{"remote_press_button", remote_press_button};

}  // namespace
}  // namespace zm::sim
