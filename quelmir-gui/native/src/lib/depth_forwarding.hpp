#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <quelmir/book/orderstack.hpp>
#include <quelmir/ibkr/gateway_health.hpp>
#include <quelmir/ibkr/stream_end.hpp>
#include <quelmir/runtime/bounded_queue.hpp>
#include <quelmir/runtime/watch.hpp>

#include "app_handle.hpp"
#include "app_state.hpp"
#include "depth_rows.hpp"
#include "feed_end.hpp"
#include "shared_touch.hpp"

namespace quelmir::app {

// How often the depth task may send a snapshot of the book.
inline constexpr std::chrono::milliseconds kSnapshotPeriod{100};

// Asks the broker for the feed's depth again, on the feed's connection, with the rows `rows`
// names from then on, and returns the new stream's queue.
using DepthRequest = std::function<asio::awaitable<runtime::QueueReceiver<DepthUpdate>>(
    runtime::WatchReceiver<std::int32_t> rows)>;

// The rows a feed's depth stream asks for, and their plan.
struct DepthRows {
  runtime::WatchSender<std::int32_t> sender;  // the depth stream asks again at each new value
  DepthRowsPlan plan;
};

// The depth forwarding task of feed `feed`: applies every queued depth record to the book and, at
// most once per snapshot tick and only when the book has changed, sends the aggregated book as
// "depth-update". Ends when the shutdown signal turns true (or its sender is gone), when it is
// cancelled, or when the depth stream ends; the last is reported with "connection-status"
// and on `ended`, with the reason `end_note` holds. Each change of `gateway_health` goes to
// the page as "feed-health" (stale with its reason, or live). After each record it applies, the
// book's touch goes to `book_touch`, under the row's number on the connection, for the trade task.
//
// At each tick the book's fill goes to the rows' plan: when the display depth's levels need more
// rows, it logs why, stores the new count in `ibkr_rows` and sends it to the depth stream, which
// asks the broker again on the same connection.
//
// At each tick it also shows the book to a BookGuard. When the book has gone wrong it logs why,
// lets go of the depth stream (whose subscription task then cancels it at the broker, and whose
// records still queued are dropped with it), empties the book and takes the stream of
// `request_depth` in its place.
asio::awaitable<void> ibkr_background(
    std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state, FeedNumber feed,
    runtime::QueueReceiver<DepthUpdate> depth_rx, runtime::WatchReceiver<bool> shutdown_rx,
    DepthRows rows, DepthRequest request_depth, std::shared_ptr<ibkr::StreamEndNote> end_note,
    FeedEndSignal ended, runtime::WatchReceiver<ibkr::GatewayHealthView> gateway_health,
    TouchPublisher book_touch);

}  // namespace quelmir::app
