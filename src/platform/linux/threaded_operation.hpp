#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/media_sessions.hpp"

namespace zm::platform::linux_dbus {

// An operation whose work runs on a short-lived thread of its own, so that a media service that
// never answers holds up only that thread. cancel() stops the work's bus calls through the
// cancellable they are given.
template <class T>
class ThreadedOperation final : public AsyncOperation<T> {
public:
    using Work = std::function<std::optional<T>(GCancellable*)>;

    static std::shared_ptr<ThreadedOperation> start(Work work) {
        auto op = std::shared_ptr<ThreadedOperation>(new ThreadedOperation());
        try {
            std::thread([op, work = std::move(work)] { op->finish(work(op->cancellable_)); }).detach();
        } catch (const std::system_error&) {
            op->finish(std::nullopt);
        }
        return op;
    }
    // An operation over already, for answers known without asking (none: failed).
    static std::shared_ptr<ThreadedOperation> finished(std::optional<T> value) {
        auto op = std::shared_ptr<ThreadedOperation>(new ThreadedOperation());
        op->finish(std::move(value));
        return op;
    }

    ~ThreadedOperation() override { g_object_unref(cancellable_); }

    typename AsyncOperation<T>::Status status() const override {
        std::lock_guard lock(mutex_);
        return status_;
    }
    void on_done(std::function<void()> handler) override {
        {
            std::lock_guard lock(mutex_);
            if (status_ == AsyncOperation<T>::Status::started) {
                handler_ = std::move(handler);
                return;
            }
        }
        handler();
    }
    std::optional<T> result() override {
        std::lock_guard lock(mutex_);
        return result_;
    }
    void cancel() override { g_cancellable_cancel(cancellable_); }

private:
    ThreadedOperation() : cancellable_(g_cancellable_new()) {}

    void finish(std::optional<T> value) {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            status_ = value ? AsyncOperation<T>::Status::completed : AsyncOperation<T>::Status::failed;
            result_ = std::move(value);
            handler = std::move(handler_);
        }
        if (handler) handler();
    }

    mutable std::mutex mutex_;
    typename AsyncOperation<T>::Status status_ = AsyncOperation<T>::Status::started;
    std::optional<T> result_;
    std::function<void()> handler_;
    GCancellable* cancellable_;
};

}  // namespace zm::platform::linux_dbus
