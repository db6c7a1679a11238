#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <quelmir/ibkr/market_venues.hpp>
#include <quelmir/ibkr/stream_end.hpp>
#include <string>

#include "app_handle.hpp"
#include "app_state.hpp"

namespace quelmir::app {

// Why the broker refused the book of a depth stream that ended, in the gateway's words: the
// instrument has no deep book (10092), or the account may not see it (354). None when the
// stream ended otherwise: a lost link, say, which a reconnect may mend.
std::optional<std::string> depth_refusal(const ibkr::StreamEndNote& end_note);
// The same for the tape: no tick-by-tick data for the account (10189, 354), or too many streams
// of it open at once (10190).
std::optional<std::string> tape_refusal(const ibkr::StreamEndNote& end_note);

// Each changes what `state` holds of the account's access to the instrument and, when that
// changed, sends it to the page as "market-access" of feed `feed`.
asio::awaitable<void> report_depth_refused(AppHandle& app, AppState& state, FeedNumber feed,
                                           std::string reason);
asio::awaitable<void> report_tape_refused(AppHandle& app, AppState& state, FeedNumber feed,
                                          std::string reason);
// The tape flows again after the broker's limit refused it for a while.
asio::awaitable<void> report_tape_back(AppHandle& app, AppState& state, FeedNumber feed);
asio::awaitable<void> report_venues(AppHandle& app, AppState& state, FeedNumber feed,
                                    std::optional<ibkr::MarketVenues> venues);
// A new attempt at the feed asks for the book and the tape again: neither is refused until the
// broker says so again. The venues stay those the gateway last listed.
asio::awaitable<void> report_streams_asked(AppHandle& app, AppState& state, FeedNumber feed);

}  // namespace quelmir::app
