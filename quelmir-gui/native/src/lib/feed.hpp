#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <quelmir/result.hpp>
#include <string>
#include <string_view>

#include "app_handle.hpp"
#include "app_state.hpp"
#include "feed_end.hpp"

namespace quelmir::app {

// The window title while no feed is live.
inline constexpr std::string_view kIdleTitle = "Orderstack";

// The window title while `symbol`'s feed starts or runs ("AAPL Orderstack"); a simulated
// gateway's feed says so first, where a task bar that cuts the title still shows it
// ("AAPL (simulated) Orderstack").
std::string feed_title(std::string_view symbol, bool simulated = false);

// Feed start: stops the running feed (silently), puts a new book for `symbol` in place,
// connects to the gateway, looks up the instrument `symbol` names (a stock, or a future's month)
// and its company line, subscribes to depth, trades and the quote
// line, reports the feed as connected and live, retitles the window, starts the three
// forwarding tasks and a
// keeper that brings the feed back when it ends unasked. Feed starts never overlap
// (connect_lock). `symbol` is already normalised and not empty. The error is "IBKR connect
// failed: ..." when the gateway cannot be reached; the previous feed is then stopped, the page
// hears "connection-status" false, and the state holds the new symbol with an empty book and
// no company line. A name that is no instrument fails with ClientErrc::no_such_instrument.
//
// The forwarding tasks, and the client's own tasks, run on the executor of the calling task
// (the application's runtime).
//
// A start that fails is given up (a Connect the user can repeat), or, for the start-up
// connect, left to the keeper to retry (the viewer may have started before the gateway).
enum class FailedStart { give_up, keep_trying };
asio::awaitable<Result<void>> connect_inner(std::shared_ptr<AppHandle> app,
                                            std::shared_ptr<AppState> state, std::string symbol,
                                            FailedStart on_failure = FailedStart::give_up);

// Feed stop: stops the keeper, signals the forwarding tasks to end, cancels and awaits the
// depth task, the trade task and the quote task, and marks the state disconnected with no health.
// Sends nothing and cannot fail. The subscriptions, and then the connection, end as soon as their
// queues' receivers are gone.
asio::awaitable<void> disconnect_inner(std::shared_ptr<AppState> state);

// One attempt at a feed for the state's symbol, without stopping anything: a new empty book
// (shown at once when `show_empty_book`), connect, instrument and company, subscriptions,
// "connection-status" true and "feed-health" live, the title (which says whether the gateway is
// simulated), the forwarding tasks, every event of it as feed `feed`. `ended` hears when the depth
// stream ends unasked. On failure nothing is left running.
asio::awaitable<Result<void>> start_feed(std::shared_ptr<AppHandle> app,
                                         std::shared_ptr<AppState> state, FeedNumber feed,
                                         std::string symbol, FeedEndSignal ended,
                                         bool show_empty_book);

// Stops a feed's forwarding tasks (not its keeper) and waits until they have ended.
asio::awaitable<void> stop_feed_tasks(std::shared_ptr<AppState> state);

// Stores the feed's health and sends it to the page as "feed-health" of feed `feed`.
asio::awaitable<void> report_health(AppHandle& app, AppState& state, FeedNumber feed,
                                    FeedHealthPayload health);

// The number of the next feed, now the latest. Taken once the previous feed's tasks have ended,
// so that no event of theirs can follow the first event of the new one.
asio::awaitable<FeedNumber> next_feed(AppState& state);

}  // namespace quelmir::app
