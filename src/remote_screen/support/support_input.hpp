#pragma once

#include "remote_screen/records.hpp"

namespace zm {
class App;
}

namespace zm::remote_screen::support {

// Applies one helper packet while control is allowed. Packets are dropped, never refused: before
// "arm", past the token bucket, during a local takeover, on or around the HUD, with an unknown
// key or a button above 2.
void support_input(App& app, const remote_screen::InputPacket& packet);

}  // namespace zm::remote_screen::support
