#pragma once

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
    explicit Hook(std::string_view name) : name_(name) {}

    Hook& operator=(std::function<Result(Args...)> call) {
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
