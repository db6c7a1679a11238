#pragma once

#include "app_handle.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <quelmir/result.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quelmir::app {

// The commands that start and stop the live feed, and the connect that a symbol on the command
// line asks for. Coroutine arguments are taken by value: the call outlives its caller's frame.
asio::awaitable<Result<void>> connect(std::shared_ptr<AppHandle> app,
                                      std::shared_ptr<AppState> state, std::string symbol);
asio::awaitable<Result<void>> disconnect(std::shared_ptr<AppHandle> app,
                                         std::shared_ptr<AppState> state);
asio::awaitable<Result<void>> set_depth(std::shared_ptr<AppHandle> app,
                                        std::shared_ptr<AppState> state, std::uint64_t depth);

// Starts a detached connect task for `symbol` when it is given and not blank; returns at once.
void start_up_connect(asio::any_io_executor runtime, std::shared_ptr<AppHandle> app,
                      std::shared_ptr<AppState> state, std::optional<std::string> symbol);

}  // namespace quelmir::app
