#pragma once

#include <glib-object.h>

#include <memory>

namespace zm::platform::linux_glib {

// Owns one reference to a GObject.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace zm::platform::linux_glib
