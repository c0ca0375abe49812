#pragma once

namespace zm {
class App;
}

namespace zm::remote {

enum class PowerDown { shutdown, restart };

// Clears the shutdown timer (saved, and the phones told), then shuts down or restarts at once;
// true when the system accepted.
bool power_down_now(App& app, PowerDown kind);

}  // namespace zm::remote
