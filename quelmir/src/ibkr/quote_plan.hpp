#pragma once

// What the quote subscription does with each item of its request, without a socket or a task:
// items in, the ticks for the quote line and whether to ask again (and for which kind of
// figures) out. The subscription task (quote_feed.cpp) only performs what it says.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quelmir/ibkr/client.hpp"
#include "quelmir/ibkr/quote_tick.hpp"

namespace quelmir::ibkr::detail {

inline constexpr std::int32_t kLiveData = 1;
inline constexpr std::int32_t kDelayedData = 3;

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

// The bytes of a quote request: the market data type, which the gateway keeps for the
// connection's later requests and forgets when it restarts, then the streaming request.
std::string encode_quote_request(std::int32_t req_id, codec::Contract contract,
                                 std::string generic_ticks, std::int32_t market_data_type,
                                 int server_version);

class QuotePlan {
 public:
  struct Step {
    std::vector<QuoteTick> ticks;  // for the quote line, in order
    // Let the request go and ask again, with this market data type.
    std::optional<std::int32_t> ask_again;
    bool over = false;  // the line is over: let the request go
  };

  // The market data type the next request asks with: live until live figures are refused.
  std::int32_t market_data_type() const { return market_data_type_; }

  Step on_item(const QuoteItem& item);
  // The gateway lost its data (1101): the request is asked for again as it was.
  Step on_data_lost() const;

 private:
  std::int32_t market_data_type_ = kLiveData;
};

}  // namespace quelmir::ibkr::detail
