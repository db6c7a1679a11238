#pragma once

#include <glib-object.h>

#include <memory>

namespace quelmir::shell {

// Owns one reference to a GObject and drops it with g_object_unref.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference of its own.
template <class T>
GObjectPtr<T> share(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

}  // namespace quelmir::shell
