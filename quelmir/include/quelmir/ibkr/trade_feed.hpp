#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <string>

#include "quelmir/ibkr/client.hpp"
#include "quelmir/ibkr/feed_queue.hpp"
#include "quelmir/ibkr/stream_end.hpp"
#include "quelmir/ibkr/trade_update.hpp"
#include "quelmir/runtime/bounded_queue.hpp"

namespace quelmir::ibkr {

// Starts tick-by-tick "AllLast" trades for the stock, and a detached task on the client's
// executor that puts one TradeUpdate per trade on the returned queue (kFeedQueueCapacity).
// The queue ends when the stream ends; releasing the receiver cancels the subscription at
// once. When given, `end_note` learns why the stream ended before the queue ends.
asio::awaitable<runtime::QueueReceiver<TradeUpdate>> subscribe_trades(
    std::shared_ptr<Client> client, std::string symbol,
    std::shared_ptr<StreamEndNote> end_note = nullptr);

}  // namespace quelmir::ibkr
