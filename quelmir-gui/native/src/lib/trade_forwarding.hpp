#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <quelmir/ibkr/stream_end.hpp>
#include <quelmir/ibkr/trade_update.hpp>
#include <quelmir/runtime/bounded_queue.hpp>
#include <quelmir/runtime/watch.hpp>
#include <string>

#include "app_handle.hpp"
#include "app_state.hpp"
#include "shared_touch.hpp"

namespace quelmir::app {

// The trade forwarding task of feed `feed`: sends every queued trade as "trade-update", in order,
// with who took it and the running delta of `state`'s tape flow. Who took it is decided against
// the book's touch as the depth rows that arrived before it on the socket left it (`book_touch`,
// from the depth task), and the feed's health in `state` as the trade is taken from the queue. Ends
// when the shutdown signal turns true (or its sender is gone), when it is cancelled, or when the
// trade stream ends: silently, but for a tape the broker refused (`end_note` says why), which
// goes to the page as "market-access" while the feed goes on. So does a tape the broker refuses
// for a while for one of its limits (`limit_refusal` holds its words), and its return.
asio::awaitable<void> ibkr_trades_background(
    std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state, FeedNumber feed,
    runtime::QueueReceiver<TradeUpdate> trade_rx, runtime::WatchReceiver<bool> shutdown_rx,
    TouchReader book_touch, std::shared_ptr<ibkr::StreamEndNote> end_note = nullptr,
    std::optional<runtime::WatchReceiver<std::optional<std::string>>> limit_refusal = std::nullopt);

}  // namespace quelmir::app
