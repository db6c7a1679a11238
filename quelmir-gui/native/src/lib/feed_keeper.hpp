#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <quelmir/result.hpp>
#include <string>

#include "app_handle.hpp"
#include "app_state.hpp"
#include "feed_end.hpp"

namespace quelmir::app {

// A failed feed start as the keeper weighs it.
FeedEnd feed_end_of(const Error& start_failure);

// The keeper of a symbol's feed: when the running feed ends unasked (`ended` says so), or
// when `failed_start` says the first start failed, it starts the feed again after a pause that
// doubles from 2 s to 30 s (30 s at once for the broker's "too many requests" refusals),
// telling the page by "feed-health" reconnecting, for as long as it runs. A feed that stayed
// live for 10 s starts the pauses from 2 s again (ibkr::RetryPlan says why). It gives up on a
// refusal that waiting cannot cure (an unknown symbol, no permission, no depth for the instrument,
// a gateway too old), and ends when cancelled (Disconnect, a new Connect, a depth change). `feed`
// is the number of the feed it keeps: its reports of an end go out as that feed's, and every new
// start is a feed with a number of its own.
asio::awaitable<void> keep_feed(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                FeedNumber feed, std::string symbol, FeedEndReceiver ended,
                                std::optional<FeedEnd> failed_start);

}  // namespace quelmir::app
