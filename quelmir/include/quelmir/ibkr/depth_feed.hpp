#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "quelmir/book/orderstack.hpp"
#include "quelmir/ibkr/client.hpp"
#include "quelmir/ibkr/feed_queue.hpp"
#include "quelmir/ibkr/instrument.hpp"
#include "quelmir/ibkr/stream_end.hpp"
#include "quelmir/runtime/bounded_queue.hpp"
#include "quelmir/runtime/watch.hpp"

namespace quelmir::ibkr {

// Starts market depth for the instrument with `rows` rows (SMART for a stock, at its exchange
// for a future), and a detached task on the
// client's executor that puts one DepthUpdate per broker row on the returned queue (a depth
// reset becomes one DepthOperation::Reset record). The queue ends when the stream ends;
// releasing the receiver cancels the subscription at once.
// When given, `end_note` learns why the stream ended before the queue ends.
asio::awaitable<runtime::QueueReceiver<DepthUpdate>> subscribe_depth(
    std::shared_ptr<Client> client, Instrument instrument, std::int32_t rows,
    std::shared_ptr<StreamEndNote> end_note = nullptr);

// The same with a row count that may change while the stream runs: each new value cancels the
// running request at the broker, queues a Reset record and asks again with the new count, on
// the same connection and the same queue. The stream ends when the sender of `rows` is gone.
asio::awaitable<runtime::QueueReceiver<DepthUpdate>> subscribe_depth(
    std::shared_ptr<Client> client, Instrument instrument,
    runtime::WatchReceiver<std::int32_t> rows, std::shared_ptr<StreamEndNote> end_note = nullptr);

}  // namespace quelmir::ibkr
