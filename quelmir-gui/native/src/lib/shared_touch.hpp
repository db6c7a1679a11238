#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <quelmir/runtime/watch.hpp>
#include <quelmir/socket_order.hpp>
#include <vector>

#include "touch_history.hpp"

namespace quelmir::app {

// How long a trade waits for the depth rows that arrived before it to be applied, and a snapshot
// for the trades that arrived before the book's last row to be taken. Records on their way
// through a forwarding task take microseconds; rows that never come (dropped with a depth stream
// asked for again) must not hold the tape longer than this.
inline constexpr std::chrono::milliseconds kRowsBeforeTradeWait{5};

namespace detail {
struct SharedTouchState {
  std::mutex mutex;
  TouchHistory history;
};
}  // namespace detail

struct SharedTouch;

// The depth task's end: the touch after each row it applies, and how far the trade task is.
class TouchPublisher {
 public:
  // The book stands at `touch` after the row numbered `depth_rows`.
  void publish(std::uint64_t depth_rows, BestPrices touch);
  // The touch after each row of a batch applied together: one wake-up of the trade task for all.
  struct RowTouch {
    std::uint64_t depth_rows = 0;
    BestPrices touch;
  };
  void publish(const std::vector<RowTouch>& rows);
  // Until the trade task has taken every trade that arrived before `row`: at most the wait, and
  // not at all once the trade task is gone or for a trade already waited for in vain.
  asio::awaitable<void> trades_before(SocketOrder row);

 private:
  friend struct SharedTouch make_shared_touch(std::chrono::nanoseconds wait);
  TouchPublisher(std::shared_ptr<detail::SharedTouchState> state,
                 runtime::WatchSender<std::uint64_t> applied,
                 runtime::WatchReceiver<std::uint64_t> taken, std::chrono::nanoseconds wait)
      : state_(std::move(state)),
        applied_(std::move(applied)),
        taken_(std::move(taken)),
        wait_(wait) {}

  std::shared_ptr<detail::SharedTouchState> state_;
  runtime::WatchSender<std::uint64_t> applied_;
  runtime::WatchReceiver<std::uint64_t> taken_;
  std::chrono::nanoseconds wait_;
  std::uint64_t given_up_ = 0;  // the trade count last waited for in vain
};

// The trade task's end.
class TouchReader {
 public:
  // The touch as the depth rows that arrived before `trade` left it. Waits while some of them
  // are still on their way to the book, at most the wait, and not at all once the depth task is
  // gone, nor for a row already waited for in vain; then takes the latest touch. None when the
  // trade is too far behind the book to tell.
  asio::awaitable<std::optional<BestPrices>> before(SocketOrder trade);
  // Whether before(trade) answers at once, without waiting for rows.
  bool has_rows_before(SocketOrder trade);
  // `trade` and every one before it are counted in what traded.
  void taken(SocketOrder trade) { taken_.send(trade.trades); }

 private:
  friend struct SharedTouch make_shared_touch(std::chrono::nanoseconds wait);
  TouchReader(std::shared_ptr<detail::SharedTouchState> state,
              runtime::WatchReceiver<std::uint64_t> applied,
              runtime::WatchSender<std::uint64_t> taken, std::chrono::nanoseconds wait)
      : state_(std::move(state)),
        applied_(std::move(applied)),
        taken_(std::move(taken)),
        wait_(wait) {}

  std::shared_ptr<detail::SharedTouchState> state_;
  runtime::WatchReceiver<std::uint64_t> applied_;
  runtime::WatchSender<std::uint64_t> taken_;
  std::chrono::nanoseconds wait_;
  std::uint64_t given_up_ = 0;  // the row last waited for in vain
};

// One feed's touch, from its depth task to its trade task, and the trade task's progress back.
struct SharedTouch {
  TouchPublisher publisher;
  TouchReader reader;
};

// Each side waits at most `wait` for the other.
SharedTouch make_shared_touch(std::chrono::nanoseconds wait = kRowsBeforeTradeWait);

}  // namespace quelmir::app
