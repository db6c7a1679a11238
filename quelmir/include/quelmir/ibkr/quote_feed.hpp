#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <string>
#include <vector>

#include "quelmir/ibkr/client.hpp"
#include "quelmir/ibkr/feed_queue.hpp"
#include "quelmir/ibkr/quote_tick.hpp"
#include "quelmir/runtime/bounded_queue.hpp"

namespace quelmir::ibkr {

// What the quote subscription makes of a broker error for its request.
enum class QuoteErrorReaction {
  log_only,        // an advisory, or the link's end: the stream's own end follows if it ends
  ask_delayed,     // live figures are not for the account: ask again for delayed ones
  delayed_follow,  // the gateway goes on with delayed figures by itself
  refused,         // the account may see no figures: the quote line is over
};
// `delayed_asked`: the request already asks for delayed figures, so a refusal of live ones is
// final.
QuoteErrorReaction quote_error_reaction(const BrokerError& error, bool delayed_asked);

// What the quote line takes from one tick message: a price tick of the last trade brings its
// size too; a size the gateway left unset brings nothing.
std::vector<QuoteTick> quote_ticks(const QuoteItem& item);

// Starts the stock's quote line (top of book, the day's figures and RT_VOLUME), and a detached
// task on the client's executor that puts its ticks on the returned queue (kFeedQueueCapacity).
// Live figures refused (10089, 354) are asked for again as delayed ones, once, and the queue
// says so (QuoteDelayed) before they come; a line the account may not see at all ends with
// QuoteRefused and the gateway's text. The queue ends when the stream ends; releasing the
// receiver cancels the subscription at once.
asio::awaitable<runtime::QueueReceiver<QuoteTick>> subscribe_quotes(std::shared_ptr<Client> client,
                                                                    std::string symbol);

}  // namespace quelmir::ibkr
