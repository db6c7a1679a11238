#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "quelmir/ibkr/client.hpp"
#include "quelmir/ibkr/feed_queue.hpp"
#include "quelmir/ibkr/instrument.hpp"
#include "quelmir/ibkr/stream_end.hpp"
#include "quelmir/ibkr/tick_by_tick_pacer.hpp"
#include "quelmir/ibkr/trade_update.hpp"
#include "quelmir/runtime/bounded_queue.hpp"
#include "quelmir/runtime/watch.hpp"

namespace quelmir::ibkr {

// Starts tick-by-tick "AllLast" trades for the instrument, and a detached task on the client's
// executor that puts one TradeUpdate per trade on the returned queue (kFeedQueueCapacity).
// The queue ends when the stream ends; releasing the receiver cancels the subscription at
// once. Every request for the ticks, the first and each one after a loss or a refusal, waits
// for its turn from `pacer`, which the process shares among all its feeds. When given, `end_note`
// learns why the stream ended before the queue ends, and `limit_refusal` the gateway's words while
// it refuses the tape for one of its limits (too many tick-by-tick streams), and none again once
// trades flow after the task asked again.
asio::awaitable<runtime::QueueReceiver<TradeUpdate>> subscribe_trades(
    std::shared_ptr<Client> client, Instrument instrument, std::shared_ptr<TickByTickPacer> pacer,
    std::shared_ptr<StreamEndNote> end_note = nullptr,
    std::optional<runtime::WatchSender<std::optional<std::string>>> limit_refusal = std::nullopt);

}  // namespace quelmir::ibkr
