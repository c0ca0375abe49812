#include "shell/gtk/gtk_loop.hpp"

#include <gtk/gtk.h>

namespace zm::shell::gtk {

GtkEventLoop::GtkEventLoop() : owner_(std::this_thread::get_id()) {}

GtkEventLoop::~GtkEventLoop() {
    std::lock_guard lock(mutex_);
    if (source_) g_source_remove(source_);
}

void GtkEventLoop::post(Task task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    if (source_) return;
    // The default main context is the one gtk_main() runs on the main thread.
    source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GtkEventLoop::drain, this, nullptr);
}

int GtkEventLoop::drain(void* self) {
    auto& loop = *static_cast<GtkEventLoop*>(self);
    std::deque<Task> batch;
    {
        std::lock_guard lock(loop.mutex_);
        batch.swap(loop.queue_);
        loop.source_ = 0;
    }
    for (auto& task : batch) task();
    return G_SOURCE_REMOVE;
}

void GtkControl::exit(int code) {
    loop_.dispatch([this, code] {
        // An explicit exit is reported but never refused.
        if (handler_) handler_(RunEvent{RunEvent::Kind::exit_requested, code});
        finish(code);
    });
}

void GtkControl::last_window_closed() {
    if (handler_ && handler_(RunEvent{RunEvent::Kind::exit_requested, std::nullopt})) return;
    finish(0);
}

void GtkControl::finish(int code) {
    if (leaving_.exchange(true)) return;
    code_ = code;
    gtk_main_quit();
}

int GtkControl::run() {
    gtk_main();
    return code_;
}

}  // namespace zm::shell::gtk
