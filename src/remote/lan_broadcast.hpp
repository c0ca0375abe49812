#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace zm::remote {

struct RemoteState;

// Puts one text on the outgoing queue of every paired phone. The LAN server installs its own
// while it runs and clears it when it stops; without one, pushes go nowhere.
using LanSender = std::function<void(const std::string& text)>;

void set_lan_sender(RemoteState& state, LanSender sender);

// The pushed message: the payload object with "t" set to the type (replacing any "t" it has),
// or {"data": payload, "t": type} for any other payload; keys in ascending order, records
// inside keeping theirs.
OrderedJson lan_message(std::string_view type, const OrderedJson& payload);

// Tells every paired phone; never blocks on a phone.
void lan_broadcast(RemoteState& state, std::string_view type, const OrderedJson& payload);

// The keys of a run-time object in ascending byte order; nested values are left as they are,
// so records keep their declared field order.
OrderedJson sorted_keys(OrderedJson object);

}  // namespace zm::remote
