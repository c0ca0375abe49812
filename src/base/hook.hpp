#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/fatal.hpp"

namespace zm {

// A call from a lower module into one above it, which the lower one may not name. Whoever puts
// the program together sets every hook before the program runs, so calling one that was never set
// is a fault of the program, never a quiet no-op.
template <class Signature>
class Hook;

template <class Result, class... Args>
class Hook<Result(Args...)> {
public:
    // Named by a literal, which outlives every call.
    template <std::size_t N>
    explicit Hook(const char (&name)[N]) : name_(name, N - 1) {}

    // Setting an empty call would only show at the next call, far from the mistake.
    Hook& operator=(std::function<Result(Args...)> call) {
        if (!call) fatal(std::string("the hook ").append(name_).append(" was set to nothing"));
        call_ = std::move(call);
        return *this;
    }

    Result operator()(Args... args) const {
        if (!call_) fatal(std::string("the hook ").append(name_).append(" was called before it was set"));
        return call_(std::forward<Args>(args)...);
    }

private:
    std::string_view name_;
    std::function<Result(Args...)> call_;
};

}  // namespace zm
