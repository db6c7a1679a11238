#pragma once

#include "app_handle.hpp"
#include "app_state.hpp"

#include <asio/awaitable.hpp>
#include <quelmir/result.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace quelmir::app {

// The window title while no feed is live.
inline constexpr std::string_view kIdleTitle = "Orderstack";

// Feed start: stops the running feed (silently), puts a new book for `symbol` in place,
// connects to the gateway, looks up the company, subscribes to depth and trades, reports the
// feed as connected, retitles the window and starts the two forwarding tasks. Feed starts
// never overlap (connect_lock). `symbol` is already normalised and not empty. The error is
// "IBKR connect failed: ..." when the gateway cannot be reached; the previous feed is then
// stopped and the state holds the new symbol with an empty book and no company line.
//
// The forwarding tasks, and the client's own tasks, run on the executor of the calling task
// (the application's runtime).
asio::awaitable<Result<void>> connect_inner(std::shared_ptr<AppHandle> app,
                                            std::shared_ptr<AppState> state, std::string symbol);

// Feed stop: signals the forwarding tasks to end, cancels and awaits the depth task and then
// the trade task, and marks the state disconnected. Sends nothing and cannot fail. The
// subscriptions, and then the connection, end once their queues' receivers are gone.
asio::awaitable<void> disconnect_inner(std::shared_ptr<AppState> state);

}  // namespace quelmir::app
