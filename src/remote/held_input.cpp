#include "remote/held_input.hpp"

#include <mutex>

#include "remote/injection.hpp"
#include "remote/key_names.hpp"
#include "remote/remote_state.hpp"
#include "shell/app.hpp"

namespace zm::remote {
namespace {

using Buttons = std::map<std::string, std::vector<std::string>>;

bool is_virtual(const RemoteSettings& settings) {
    return settings.config.input_device == "virtual";
}

// Button first, then its modifiers: a modifier let go while the button is still down could
// turn a ctrl-drag into a plain drag at the last moment.
void release(App& app, const Buttons& buttons, bool virtual_device) {
    Injector injector = injector_for(app);
    for (const auto& [button, modifiers] : buttons) {
        injector.send_mouse_button(button, false, virtual_device);
        injector.send_key_list(modifiers, false, virtual_device);
    }
}

}  // namespace

std::expected<void, std::string> press_client_button(App& app, const std::string& client,
                                                     const std::string& button,
                                                     const std::vector<std::string>& modifiers) {
    if (!mouse_button_flags(button)) return std::unexpected("bad_button");
    std::vector<std::string> keys = modifier_list(modifiers);
    std::lock_guard order(app.state<RemoteState>().held_input_order);
    // A switch-off clears the switch before it releases what is held, so a press that finds it
    // off came after that release and would never be undone.
    bool switched_off = false;
    const auto pressed =
        app.state<RemoteState>().settings.with([&](RemoteSettings& settings) -> std::optional<bool> {
            if (!settings.config.enabled) {
                switched_off = true;
                return std::nullopt;
            }
            Buttons& held = settings.held_input[client];
            if (held.contains(button)) return std::nullopt;
            held.emplace(button, keys);
            return is_virtual(settings);
        });
    if (switched_off) return std::unexpected("remote_disabled");
    if (!pressed) return {};
    Injector injector = injector_for(app);
    if (!injector.send_key_list(keys, true, *pressed)) {
        // Pressing the button alone would turn a modified click into a plain one, and a record
        // of it would later release keys that never went down.
        app.state<RemoteState>().settings.with(
            [&](RemoteSettings& settings) { settings.held_input[client].erase(button); });
        return {};
    }
    injector.send_mouse_button(button, true, *pressed);
    return {};
}

void release_client_button(App& app, const std::string& client, const std::string& button) {
    std::lock_guard order(app.state<RemoteState>().held_input_order);
    bool virtual_device = false;
    const auto taken =
        app.state<RemoteState>().settings.with([&](RemoteSettings& settings) -> std::optional<Buttons> {
            virtual_device = is_virtual(settings);
            const auto held = settings.held_input.find(client);
            if (held == settings.held_input.end()) return std::nullopt;
            // The client's entry stays, possibly empty.
            auto node = held->second.extract(button);
            if (node.empty()) return std::nullopt;
            return Buttons{{node.key(), std::move(node.mapped())}};
        });
    if (taken) release(app, *taken, virtual_device);
}

void release_client_input(App& app, const std::string& client) {
    std::lock_guard order(app.state<RemoteState>().held_input_order);
    bool virtual_device = false;
    const auto taken =
        app.state<RemoteState>().settings.with([&](RemoteSettings& settings) -> std::optional<Buttons> {
            virtual_device = is_virtual(settings);
            auto node = settings.held_input.extract(client);
            if (node.empty()) return std::nullopt;
            return std::move(node.mapped());
        });
    if (taken) release(app, *taken, virtual_device);
}

void release_all_held_input(App& app) {
    std::lock_guard order(app.state<RemoteState>().held_input_order);
    bool virtual_device = false;
    const HeldInput taken = app.state<RemoteState>().settings.with([&](RemoteSettings& settings) {
        virtual_device = is_virtual(settings);
        return std::exchange(settings.held_input, {});
    });
    for (const auto& [client, buttons] : taken) release(app, buttons, virtual_device);
}

}  // namespace zm::remote
