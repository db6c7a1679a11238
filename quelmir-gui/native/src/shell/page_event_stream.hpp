#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "../lib/page_pace.hpp"
#include "main_thread.hpp"

namespace quelmir::shell {

// The events bound for the page, on their way to the GTK thread at the page's pace (PagePace):
// each delivery crosses in one call. Callable from any thread. Needs GLib alone, so that a
// benchmark can time it without a display. Must outlive the main loop: its timer holds it.
class PageEventStream {
 public:
  using Deliver = MainThreadBatch::Deliver;

  explicit PageEventStream(Deliver deliver) : batch_(std::move(deliver)) {}

  // `entry` is the event as the page's dispatch takes it (event_dispatch_entry).
  void add(std::string_view event, app::FeedNumber feed, std::string entry);

 private:
  void wake();
  void perform(app::PagePace::Step step, app::PagePace::TimePoint now);

  std::mutex mutex_;  // held while a step is performed, so that deliveries queue in their order
  app::PagePace pace_;
  bool timer_armed_ = false;  // at most one wake-up waits on the main loop
  MainThreadBatch batch_;
};

}  // namespace quelmir::shell
