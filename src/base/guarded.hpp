#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace zm {

// A value behind its own mutex, held only for the read, replacement or short edit of the value.
template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    T exchange(T value) {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, std::move(value));
    }
    // Runs f on the value under the lock; f must not block or call back into code that takes it.
    template <class F>
    decltype(auto) with(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(value_);
    }
    template <class F>
    decltype(auto) with(F&& f) const {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

// The common case of a value that is either waiting to be taken or absent.
template <class T>
class GuardedSlot : public Guarded<std::optional<T>> {
public:
    std::optional<T> take() { return this->exchange(std::nullopt); }
};

}  // namespace zm
