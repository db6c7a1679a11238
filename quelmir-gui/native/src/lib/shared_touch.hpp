#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <quelmir/runtime/watch.hpp>
#include <quelmir/socket_order.hpp>

#include "touch_history.hpp"

namespace quelmir::app {

// How long a trade waits for the depth rows that arrived before it to be applied. Rows on their
// way through the depth task take microseconds; rows that never come (dropped with a depth stream
// asked for again) must not hold the tape longer than this.
inline constexpr std::chrono::milliseconds kRowsBeforeTradeWait{5};

namespace detail {
struct SharedTouchState {
  std::mutex mutex;
  TouchHistory history;
};
}  // namespace detail

struct SharedTouch;

// The depth task's end: the touch after each row it applies.
class TouchPublisher {
 public:
  // The book stands at `touch` after the row numbered `depth_rows`.
  void publish(std::uint64_t depth_rows, BestPrices touch);

 private:
  friend struct SharedTouch make_shared_touch(std::chrono::nanoseconds wait);
  TouchPublisher(std::shared_ptr<detail::SharedTouchState> state,
                 runtime::WatchSender<std::uint64_t> applied)
      : state_(std::move(state)), applied_(std::move(applied)) {}

  std::shared_ptr<detail::SharedTouchState> state_;
  runtime::WatchSender<std::uint64_t> applied_;
};

// The trade task's end.
class TouchReader {
 public:
  // The touch as the depth rows that arrived before `trade` left it. Waits while some of them
  // are still on their way to the book, at most `wait`, and not at all once the depth task is
  // gone; then takes the latest touch. None when the trade is too far behind the book to tell.
  asio::awaitable<std::optional<BestPrices>> before(SocketOrder trade);

 private:
  friend struct SharedTouch make_shared_touch(std::chrono::nanoseconds wait);
  TouchReader(std::shared_ptr<detail::SharedTouchState> state,
              runtime::WatchReceiver<std::uint64_t> applied, std::chrono::nanoseconds wait)
      : state_(std::move(state)), applied_(std::move(applied)), wait_(wait) {}

  std::uint64_t applied_rows();

  std::shared_ptr<detail::SharedTouchState> state_;
  runtime::WatchReceiver<std::uint64_t> applied_;
  std::chrono::nanoseconds wait_;
};

// One feed's touch, from its depth task to its trade task.
struct SharedTouch {
  TouchPublisher publisher;
  TouchReader reader;
};

// A trade waits at most `wait` for the rows before it.
SharedTouch make_shared_touch(std::chrono::nanoseconds wait = kRowsBeforeTradeWait);

}  // namespace quelmir::app
