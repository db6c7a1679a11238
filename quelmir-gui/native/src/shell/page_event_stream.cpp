#include "page_event_stream.hpp"

#include <glib.h>

namespace quelmir::shell {

using app::PagePace;

void PageEventStream::add(std::string_view event, app::FeedNumber feed, std::string entry) {
  std::lock_guard lock(mutex_);
  const auto now = PagePace::Clock::now();
  perform(pace_.on_event(event, feed, std::move(entry), now), now);
}

void PageEventStream::wake() {
  std::lock_guard lock(mutex_);
  timer_armed_ = false;
  const auto now = PagePace::Clock::now();
  perform(pace_.on_timer(now), now);
}

void PageEventStream::perform(PagePace::Step step, PagePace::TimePoint now) {
  if (!step.deliver.empty()) batch_.add(std::move(step.deliver));
  if (!step.wake_at || timer_armed_) return;
  // A wake-up armed for an earlier deadline finds the trades still waiting and arms again: a
  // deadline only ever moves later. Rounded up, so the pace is never asked too early.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*step.wake_at - now);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(wait.count(), 0)),
      [](gpointer self) -> gboolean {
        static_cast<PageEventStream*>(self)->wake();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  timer_armed_ = true;
}

}  // namespace quelmir::shell
