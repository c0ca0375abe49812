#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "presence/settings.hpp"

namespace zm {
class App;
}
namespace zm::desktop {
class CommandRegistry;
}

namespace zm::presence {

using CommandReply = std::expected<OrderedJson, std::string>;

// Merges the page's change into the stored settings (a top-level member before the same
// member of `config`, either before the stored value), normalises and stores them, then saves
// "presence.json" and answers the snapshot from a thread of presence's own. Serves the window
// "main" only: any other gets "forbidden" and nothing changes.
CommandReply presence_set_config(App& app, std::string_view window, const PresenceConfigIn& config,
                                 const PresenceConfigIn& top_level);

// The work that follows a settings change, on presence's own thread: the save; then sharing
// started with one tick at once, or stopped (recent apps forgotten, the shared activity
// withdrawn) with a scan that only refreshes the preview; then the snapshot.
OrderedJson apply_presence_config_job(App& app, bool enabled);

// The snapshot, starting the worker when sharing is on; no scan. "main" only.
CommandReply presence_get_state(App& app, std::string_view window);

// One scan on presence's own thread, sharing only when sharing is on, then the snapshot.
// "main" only.
CommandReply presence_discover(App& app, std::string_view window);

// Runs the job on a new thread named "zolmar-presence-mta" and waits for it; the error is
// "spawn mta thread failed: " and the system's text when the thread cannot start.
std::expected<OrderedJson, std::string> run_on_presence_mta_thread(std::function<OrderedJson()> job);

void connect_presence_commands(desktop::CommandRegistry& registry);

}  // namespace zm::presence
