#include "shared_touch.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/this_coro.hpp>
#include <quelmir/runtime/deadline.hpp>
#include <quelmir/runtime/select.hpp>
#include <utility>

namespace quelmir::app {

void TouchPublisher::publish(std::uint64_t depth_rows, BestPrices touch) {
  std::uint64_t applied = 0;
  {
    const std::lock_guard lock(state_->mutex);
    state_->history.record(depth_rows, touch);
    applied = state_->history.applied();
  }
  applied_.send(applied);
}

std::uint64_t TouchReader::applied_rows() {
  const std::lock_guard lock(state_->mutex);
  return state_->history.applied();
}

asio::awaitable<std::optional<BestPrices>> TouchReader::before(SocketOrder trade) {
  std::optional<runtime::Deadline> limit;
  for (;;) {
    // Marked seen before the rows are counted, so a row applied meanwhile wakes the wait below.
    applied_.get();
    if (applied_rows() >= trade.depth_rows || applied_.closed()) break;
    if (!limit) {
      const asio::any_io_executor executor = co_await asio::this_coro::executor;
      limit.emplace(executor, wait_);
    }
    if (co_await runtime::first_ready(applied_, *limit) == 1) break;
  }
  std::optional<BestPrices> touch;
  {
    const std::lock_guard lock(state_->mutex);
    touch = state_->history.as_of(trade.depth_rows);
  }
  co_return touch;
}

SharedTouch make_shared_touch(std::chrono::nanoseconds wait) {
  auto state = std::make_shared<detail::SharedTouchState>();
  auto applied = runtime::make_watch<std::uint64_t>(0);
  return SharedTouch{TouchPublisher(state, std::move(applied.sender)),
                     TouchReader(state, std::move(applied.receiver), wait)};
}

}  // namespace quelmir::app
