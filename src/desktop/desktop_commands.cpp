#include "desktop/desktop_commands.hpp"

#include "desktop/sign_in.hpp"

namespace zm::desktop {

void connect_desktop_commands(CommandRegistry& registry) {
    // The permission table alone decides who may start a sign-in, so no window check here.
    registry.connect("browser_sign_in", [](const Invocation& call) -> CommandResult {
        return reply_with(browser_sign_in(call.app));
    });
}

}  // namespace zm::desktop
