#pragma once

#include "base/json.hpp"

namespace zm {
class App;
}

namespace zm::remote {

// RemoteStateSnapshot: the reply of the remote_* commands and the detail of
// "zm-remote-state". A stored shutdown timer more than two minutes overdue is dropped (and the
// settings saved) on the way.
OrderedJson build_remote_snapshot(App& app);

// RemoteSessionStatus: the reply of remote_session_state.
OrderedJson remote_session_status(App& app);

}  // namespace zm::remote
