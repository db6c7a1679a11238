#pragma once

#include "app_handle.hpp"
#include "app_state.hpp"

#include <asio/awaitable.hpp>
#include <quelmir/book/orderstack.hpp>
#include <quelmir/runtime/bounded_queue.hpp>
#include <quelmir/runtime/watch.hpp>

#include <chrono>
#include <memory>

namespace quelmir::app {

// How often the depth task may send a snapshot of the book.
inline constexpr std::chrono::milliseconds kSnapshotPeriod{100};

// The depth forwarding task of a feed: applies every queued depth record to the book and, at
// most once per snapshot tick and only when the book has changed, sends the aggregated book as
// "depth-update". Ends when the shutdown signal turns true (or its sender is gone), when it is
// cancelled, or when the depth stream ends; the last is reported with "connection-status".
asio::awaitable<void> ibkr_background(std::shared_ptr<AppHandle> app,
                                      std::shared_ptr<AppState> state,
                                      runtime::QueueReceiver<DepthUpdate> depth_rx,
                                      runtime::WatchReceiver<bool> shutdown_rx);

}  // namespace quelmir::app
