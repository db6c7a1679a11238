#pragma once

#include <string>
#include <string_view>

#include "main_thread.hpp"

namespace quelmir::shell {

// The events bound for the page, on their way to the GTK thread: a burst crosses in one call.
// Needs GLib alone, so that a benchmark can time it without a display.
class PageEventStream {
 public:
  using Deliver = MainThreadBatch::Deliver;

  explicit PageEventStream(Deliver deliver) : batch_(std::move(deliver)) {}

  // `entry` is the event as the page's dispatch takes it (event_dispatch_entry).
  void add(std::string_view, std::string entry) { batch_.add(std::move(entry)); }

 private:
  MainThreadBatch batch_;
};

}  // namespace quelmir::shell
