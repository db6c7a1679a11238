#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <quelmir/ibkr/trade_update.hpp>
#include <quelmir/runtime/bounded_queue.hpp>
#include <quelmir/runtime/watch.hpp>

#include "app_handle.hpp"
#include "app_state.hpp"

namespace quelmir::app {

// The trade forwarding task of feed `feed`: sends every queued trade as "trade-update", in order,
// with who took it (decided against the book's touch and the feed's health in `state` as the
// trade is taken from the queue) and the running delta of `state`'s tape flow. Ends when the
// shutdown signal turns true (or its sender is gone), when it is cancelled, or silently when the
// trade stream ends.
asio::awaitable<void> ibkr_trades_background(std::shared_ptr<AppHandle> app,
                                             std::shared_ptr<AppState> state, FeedNumber feed,
                                             runtime::QueueReceiver<TradeUpdate> trade_rx,
                                             runtime::WatchReceiver<bool> shutdown_rx);

}  // namespace quelmir::app
