#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <quelmir/result.hpp>
#include <string>

#include "app_handle.hpp"

namespace quelmir::app {

// The commands that start and stop the live feed, and the connect that a symbol on the command
// line asks for. Coroutine arguments are taken by value: the call outlives its caller's frame.

// "connect": normalises the symbol ("Symbol cannot be empty" when nothing is left, the running
// feed untouched) and starts a feed for it.
asio::awaitable<Result<void>> connect(std::shared_ptr<AppHandle> app,
                                      std::shared_ptr<AppState> state, std::string symbol);

// "disconnect": stops the feed, tells the page (with the last symbol) and restores the title.
// Never fails, also without a feed.
asio::awaitable<Result<void>> disconnect(std::shared_ptr<AppHandle> app,
                                         std::shared_ptr<AppState> state);

// "set_depth": stores the display depth (0 counts as 1). It never connects: a live feed's depth
// task asks the broker for the rows the new depth needs on the feed's own connection; without
// a live feed, rows that fall short of the depth are raised to the depth plus five for the
// next connect.
asio::awaitable<Result<void>> set_depth(std::shared_ptr<AppHandle> app,
                                        std::shared_ptr<AppState> state, std::uint64_t depth);

// "set_heatmap": whether the page shows its heatmap. Only then does the feed send the heatmap's
// columns, from the next second on.
asio::awaitable<Result<void>> set_heatmap(std::shared_ptr<AppState> state, bool shown);

// Starts a detached connect task for `symbol` when it is given and not blank; returns at once.
// A failure is logged, the process goes on.
void start_up_connect(asio::any_io_executor runtime, std::shared_ptr<AppHandle> app,
                      std::shared_ptr<AppState> state, std::optional<std::string> symbol);

}  // namespace quelmir::app
