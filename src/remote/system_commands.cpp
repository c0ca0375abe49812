#include "remote/remote_command.hpp"

namespace zm::remote {

std::span<const RemoteCommandEntry> system_commands() {
    return {};
}
std::span<const RemoteCommandEntry> timer_commands() {
    return {};
}

}  // namespace zm::remote
