/*
 * Decides whether an event leaves now or waits, using one queue for the newest feed and the time
 * of the last delivery. Each event joins the queue first, so a delivery takes it along behind
 * those already waiting. When nothing leaves, the step carries the wake time, if any.
 */
#include "page_pace.hpp"

#include "events.hpp"

namespace quelmir::app {

PagePace::Step PagePace::on_event(std::string_view event, FeedNumber feed, std::string entry,
                                  TimePoint now) {
  if (feed < newest_feed_) return wait();
  if (feed > newest_feed_) {
    newest_feed_ = feed;
    waiting_.clear();
  }
  waiting_.push_back(std::move(entry));
  const bool quiet = !last_delivery_ || now >= *last_delivery_ + longest_wait_;
  // Trades, the heatmap's columns and the quote line ride with the next snapshot; the rest goes
  // at once.
  const bool rides =
      event == kTradeUpdateEvent || event == kHeatmapColumnEvent || event == kQuoteUpdateEvent;
  if (!rides || quiet) return deliver(now);
  return wait();
}

PagePace::Step PagePace::on_timer(TimePoint now) {
  if (waiting_.empty() || now < *last_delivery_ + longest_wait_) return wait();
  return deliver(now);
}

PagePace::Step PagePace::deliver(TimePoint now) {
  last_delivery_ = now;
  // A moved-from vector has no specified content, so it is cleared explicitly before reuse.
  Step step{std::move(waiting_), std::nullopt};
  waiting_.clear();
  return step;
}

PagePace::Step PagePace::wait() const {
  if (waiting_.empty()) return {};
  // `last_delivery_` is set whenever something waits: before the first delivery every event counts
  // as quiet and leaves at once.
  return {{}, *last_delivery_ + longest_wait_};
}

}  // namespace quelmir::app
