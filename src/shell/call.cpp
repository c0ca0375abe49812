#include "shell/call.hpp"

#include "base/fatal.hpp"

namespace zm::shell {

void Responder::send(Outcome outcome) {
    if (!sink_) fatal("a page call was answered twice");
    auto sink = std::move(sink_);
    sink_ = nullptr;
    sink(std::move(outcome));
}

}  // namespace zm::shell
