#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <string>

#include "quelmir/ibkr/client.hpp"
#include "quelmir/ibkr/feed_queue.hpp"
#include "quelmir/ibkr/instrument.hpp"
#include "quelmir/ibkr/quote_tick.hpp"
#include "quelmir/runtime/bounded_queue.hpp"

namespace quelmir::ibkr {

// Starts the instrument's quote line (top of book, the day's figures and RT_VOLUME), and a detached
// task on the client's executor that puts its ticks on the returned queue (kFeedQueueCapacity).
// Live figures refused (10089, 354) are asked for again as delayed ones, once, and the queue
// says so (QuoteDelayed) before they come; a line the account may not see at all ends with
// QuoteRefused and the gateway's text. The queue ends when the stream ends; releasing the
// receiver cancels the subscription at once.
asio::awaitable<runtime::QueueReceiver<QuoteTick>> subscribe_quotes(std::shared_ptr<Client> client,
                                                                    Instrument instrument);

}  // namespace quelmir::ibkr
