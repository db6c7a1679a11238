#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <quelmir/ibkr/market_venues.hpp>
#include <quelmir/ibkr/quote_tick.hpp>
#include <quelmir/runtime/bounded_queue.hpp>
#include <quelmir/runtime/watch.hpp>

#include "app_handle.hpp"
#include "app_state.hpp"

namespace quelmir::app {

// The quote forwarding task of feed `feed`: keeps the feed's quote line from the quote stream's
// ticks and, at each snapshot tick (kSnapshotPeriod) at which the line changed, never more often,
// stores it in `state` and sends it as "quote-update"; the first tick sends the empty line. Each
// new list of `venues` is stored and sent as "market-access". The quote line's halt is the
// page's to show: the feed's health stays what the gateway makes it.
//
// Ends when the shutdown signal turns true (or its sender is gone) or when cancelled. The end of
// the quote stream does not end it: a line the broker refused says so itself, and the feed's end
// is the depth task's to report. `volume_unit` is what one unit of the instrument's day volume
// counts (see QuoteLine).
asio::awaitable<void> ibkr_quote_background(
    std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state, FeedNumber feed,
    runtime::QueueReceiver<QuoteTick> quote_rx, runtime::WatchReceiver<bool> shutdown_rx,
    runtime::WatchReceiver<std::optional<ibkr::MarketVenues>> venues, std::int64_t volume_unit);

}  // namespace quelmir::app
