#pragma once

#include <quelmir/runtime/watch.hpp>

namespace quelmir::app {

// What a forwarding task makes of its shutdown signal once it reports ready.
enum class ShutdownReading {
  keep_going,      // a new value, false: not a request to end
  stop_requested,  // a new value, true
  sender_gone,     // no value can ever come again, so nothing could stop the task later
};

// Reads the signal after first_ready() named it; marks the value seen.
inline ShutdownReading read_shutdown(runtime::WatchReceiver<bool>& shutdown_rx) {
  if (!shutdown_rx.has_changed()) return ShutdownReading::sender_gone;
  return shutdown_rx.get() ? ShutdownReading::stop_requested : ShutdownReading::keep_going;
}

}  // namespace quelmir::app
