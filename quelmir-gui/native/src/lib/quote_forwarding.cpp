#include "quote_forwarding.hpp"

#include <asio/this_coro.hpp>
#include <quelmir/runtime/periodic_timer.hpp>
#include <quelmir/runtime/select.hpp>
#include <utility>
#include <vector>

#include "depth_forwarding.hpp"
#include "events.hpp"
#include "field_access.hpp"
#include "market_access.hpp"
#include "payloads.hpp"
#include "quote_line.hpp"
#include "shutdown_signal.hpp"

namespace quelmir::app {

namespace {

// What an ended source is swapped for, so that the wait goes on for the others: a queue and a
// cell that nothing ever fills.
struct Silence {
  runtime::BoundedQueue<QuoteTick> quotes = runtime::make_bounded_queue<QuoteTick>(1);
  runtime::Watch<std::optional<ibkr::MarketVenues>> venues =
      runtime::make_watch(std::optional<ibkr::MarketVenues>{});
};

}  // namespace

asio::awaitable<void> ibkr_quote_background(
    std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state, FeedNumber feed,
    runtime::QueueReceiver<QuoteTick> quote_rx, runtime::WatchReceiver<bool> shutdown_rx,
    runtime::WatchReceiver<std::optional<ibkr::MarketVenues>> venues, std::int64_t volume_unit) {
  runtime::PeriodicTimer snapshot_timer(co_await asio::this_coro::executor, kSnapshotPeriod);
  Silence silence;
  QuoteLine line(volume_unit);
  std::vector<QuoteTick> ticks;
  // A list that came before this task started is news to the page too.
  if (auto listed = venues.get()) co_await report_venues(*app, *state, feed, std::move(listed));
  for (;;) {
    // A stop request first; ticks before the snapshot tick, so the line sent is the latest.
    switch (co_await runtime::first_ready(shutdown_rx, venues, quote_rx, snapshot_timer)) {
      case 0:
        if (read_shutdown(shutdown_rx) != ShutdownReading::keep_going) co_return;
        break;
      case 1:
        if (!venues.has_changed()) {
          venues = silence.venues.receiver;  // the connection is gone, and its list with it
          break;
        }
        co_await report_venues(*app, *state, feed, venues.get());
        break;
      case 2:
        ticks.clear();
        if (quote_rx.try_receive_all(ticks) == runtime::ReceiveStatus::closed) {
          // One last snapshot still shows what the stream ended with.
          quote_rx = std::move(silence.quotes.receiver);
        }
        for (const QuoteTick& tick : ticks) line.apply(tick);
        break;
      case 3: {
        snapshot_timer.take_tick();
        std::optional<QuoteUpdatePayload> change = line.take_change();
        if (!change) break;
        const Json json = to_json(*change);
        co_await store(state->quote, std::move(change));
        app->emit(kQuoteUpdateEvent, feed, json);
        break;
      }
    }
  }
}

}  // namespace quelmir::app
