// The pointer and keyboard commands of PC Remote.
#include <algorithm>
#include <cmath>

#include "base/url.hpp"
#include "base/utf8.hpp"
#include "remote/held_input.hpp"
#include "remote/injection.hpp"
#include "remote/key_names.hpp"
#include "remote/record_text.hpp"
#include "remote/remote_args.hpp"
#include "remote/remote_command.hpp"
#include "shell/app.hpp"

namespace zm::remote {
namespace {

using platform::InputRecord;
using platform::MouseInput;

// What a client may type in one command, in characters, and erase before it.
constexpr std::size_t MAX_TYPED = 2000;
constexpr std::uint64_t MAX_BACKSPACES = 200;

std::uint64_t tag(bool virtual_device) {
    return virtual_device ? VIRTUAL_DEVICE_TAG : 0;
}

RemoteCommandResult mouse_move(const RemoteCommand& c) {
    injector_for(c.app).send_pointer_move(args::delta(c.args, "dx"), args::delta(c.args, "dy"),
                                          c.virtual_device);
    return answer();
}

// Modifiers down, the button once or twice, modifiers up: one batch, so nothing the user does
// meanwhile can land between them.
RemoteCommandResult mouse_click(const RemoteCommand& c) {
    const auto flags = mouse_button_flags(args::name(c.args, "button", "left"));
    if (!flags) return answer();
    const auto type = args::text(c.args, "type");
    const int clicks = type && ascii_lower(*type) == "double" ? 2 : 1;

    Injector injector = injector_for(c.app);
    std::vector<std::uint16_t> modifiers;
    for (const std::string& m : args::modifier_list(c.args, "modifiers"))
        if (const auto code = key_to_virtual_key(m)) modifiers.push_back(*code);
    const std::uint64_t extra = tag(c.virtual_device);
    std::vector<InputRecord> batch;
    for (std::uint16_t m : modifiers) batch.push_back(injector.keyboard_input_for_vk(m, true, extra));
    for (int i = 0; i < clicks; ++i) {
        batch.push_back(MouseInput{0, 0, 0, flags->down, extra});
        batch.push_back(MouseInput{0, 0, 0, flags->up, extra});
    }
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        batch.push_back(injector.keyboard_input_for_vk(*it, false, extra));
    injector.send_inputs(batch);
    return answer();
}

RemoteCommandResult mouse_down(const RemoteCommand& c) {
    auto pressed = press_client_button(c.app, c.client, args::name(c.args, "button", "left"),
                                       args::modifier_list(c.args, "modifiers"));
    if (!pressed) return std::unexpected(pressed.error());
    return answer();
}

RemoteCommandResult mouse_up(const RemoteCommand& c) {
    release_client_button(c.app, c.client, args::name(c.args, "button", "left"));
    return answer();
}

RemoteCommandResult mouse_scroll(const RemoteCommand& c) {
    injector_for(c.app).send_wheel(args::delta(c.args, "dx"), args::delta(c.args, "dy"), c.virtual_device);
    return answer();
}

void type_some(const RemoteCommand& c, Injector& injector) {
    const auto text = args::text(c.args, "text");
    if (text && !text->empty()) injector.type_text(cut_text(*text, MAX_TYPED), c.virtual_device);
}

RemoteCommandResult keyboard_type(const RemoteCommand& c) {
    Injector injector = injector_for(c.app);
    type_some(c, injector);
    return answer();
}

// Corrects what was typed: backspaces first, then the replacement text.
RemoteCommandResult keyboard_edit(const RemoteCommand& c) {
    std::uint64_t count = 0;
    if (const auto whole = args::unsigned_integer(c.args, "backspaces")) {
        count = *whole;
    } else if (const auto number = args::number(c.args, "backspaces"); number && *number > 0) {
        count = args::rounded<std::uint64_t>(std::trunc(*number));
    }
    Injector injector = injector_for(c.app);
    injector.send_backspaces(static_cast<std::uint32_t>(std::min(count, MAX_BACKSPACES)), c.virtual_device);
    type_some(c, injector);
    return answer();
}

RemoteCommandResult keyboard_key(const RemoteCommand& c) {
    const bool sent = injector_for(c.app).send_key_with_modifiers(
        args::text(c.args, "key").value_or(""), args::modifier_list(c.args, "modifiers"), c.virtual_device);
    return RemoteCommandReply{OrderedJson{{"ok", sent}}};
}

RemoteCommandResult keyboard_combo(const RemoteCommand& c) {
    const bool sent = injector_for(c.app).send_key_combo(args::key_list(c.args, "keys"), c.virtual_device);
    return RemoteCommandReply{OrderedJson{{"ok", sent}}};
}

constexpr RemoteCommandEntry COMMANDS[] = {
    {"mouse_move", mouse_move},       {"mouse_click", mouse_click},   {"mouse_down", mouse_down},
    {"mouse_up", mouse_up},           {"mouse_scroll", mouse_scroll}, {"keyboard_type", keyboard_type},
    {"keyboard_edit", keyboard_edit}, {"keyboard_key", keyboard_key}, {"keyboard_combo", keyboard_combo},
};

}  // namespace

std::span<const RemoteCommandEntry> input_commands() {
    return COMMANDS;
}

}  // namespace zm::remote
