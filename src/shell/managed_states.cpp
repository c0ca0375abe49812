#include "shell/managed_states.hpp"

#include <cxxabi.h>

#include <cstdlib>

namespace zm::shell {

std::string ManagedStates::type_name(const std::type_info& type) {
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : type.name();
    std::free(readable);
    return name;
}

}  // namespace zm::shell
