#pragma once

#include "desktop/commands.hpp"

namespace zm::desktop {

// The desktop shell's own page commands.
void connect_desktop_commands(CommandRegistry& registry);

}  // namespace zm::desktop
