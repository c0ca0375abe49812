#pragma once

#include <expected>
#include <string>
#include <vector>

namespace zm {
class App;
}

namespace zm::remote {

// Presses a mouse button for a client, with modifiers pressed first, and remembers both so they
// can be released when the client goes away. The modifiers are read as a modifier list (only
// ctrl, shift, alt and win, by canonical name). A button the client already holds is not pressed
// again, and neither is one whose modifiers the chord guard refuses: it is not remembered then.
// "bad_button" for a name other than "left", "right" or "middle"; "remote_disabled" once PC
// Remote is switched off, since nothing would release the button then.
std::expected<void, std::string> press_client_button(App& app, const std::string& client,
                                                     const std::string& button,
                                                     const std::vector<std::string>& modifiers);

// Releases one button the client holds, then the modifiers pressed with it; nothing when the
// client does not hold it.
void release_client_button(App& app, const std::string& client, const std::string& button);

// Releases and forgets everything the client holds.
void release_client_input(App& app, const std::string& client);

// Releases and forgets everything every client holds.
void release_all_held_input(App& app);

}  // namespace zm::remote
