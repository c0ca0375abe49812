#pragma once

#include <glib-object.h>
#include <webkit2/webkit-web-extension.h>

namespace zm::shell::gtk {

// A GObject held without keeping it alive: a function of a page's script may outlive it.
template <class T>
class WeakRef {
public:
    explicit WeakRef(T* object) { g_weak_ref_init(&ref_, object); }
    ~WeakRef() { g_weak_ref_clear(&ref_); }
    WeakRef(const WeakRef&) = delete;
    WeakRef& operator=(const WeakRef&) = delete;

    T* get() { return static_cast<T*>(g_weak_ref_get(&ref_)); }  // a new reference, or null when gone

private:
    GWeakRef ref_;
};

// The frame whose document got a function of the extension, and its page; neither kept alive
// by the function.
struct FrameRef {
    FrameRef(WebKitWebPage* page, WebKitFrame* frame) : page(page), frame(frame) {}
    WeakRef<WebKitWebPage> page;
    WeakRef<WebKitFrame> frame;
};

// The `T` kept with `object` under `key`, made on first use and dropped with the object.
template <class T>
T& attached(gpointer object, const char* key) {
    auto* data = static_cast<T*>(g_object_get_data(G_OBJECT(object), key));
    if (!data) {
        data = new T;
        g_object_set_data_full(G_OBJECT(object), key, data, [](gpointer p) { delete static_cast<T*>(p); });
    }
    return *data;
}

}  // namespace zm::shell::gtk
