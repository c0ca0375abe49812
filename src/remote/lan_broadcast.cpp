#include "remote/lan_broadcast.hpp"

#include <algorithm>
#include <vector>

#include "remote/remote_state.hpp"

namespace zm::remote {

void set_lan_sender(RemoteState& state, LanSender sender) {
    state.lan_sender.set(std::move(sender));
}

OrderedJson sorted_keys(OrderedJson object) {
    if (!object.is_object()) return object;
    // Most answers are built in order already (many have the one key "ok"): nothing to move then.
    if (std::ranges::is_sorted(object.get_ref<const OrderedJson::object_t&>(), {},
                               &OrderedJson::object_t::value_type::first))
        return object;
    std::vector<std::pair<std::string, OrderedJson>> members;
    for (auto& [key, value] : object.items()) members.emplace_back(key, std::move(value));
    std::ranges::sort(members, {}, &std::pair<std::string, OrderedJson>::first);
    OrderedJson out = OrderedJson::object();
    for (auto& [key, value] : members) out[key] = std::move(value);
    return out;
}

OrderedJson lan_message(std::string_view type, const OrderedJson& payload) {
    OrderedJson message = payload.is_object() ? payload : OrderedJson{{"data", payload}};
    message["t"] = type;
    return sorted_keys(std::move(message));
}

void lan_broadcast(RemoteState& state, std::string_view type, const OrderedJson& payload) {
    // Copied out so a slow queue never runs under the lock.
    const LanSender sender = state.lan_sender.get();
    if (sender) sender(dump(lan_message(type, payload)));
}

}  // namespace zm::remote
