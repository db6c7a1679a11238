#include "shared_touch.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/this_coro.hpp>
#include <quelmir/runtime/deadline.hpp>
#include <quelmir/runtime/select.hpp>
#include <utility>

namespace quelmir::app {

namespace {

// Until the other task's count reaches `count`, it is gone, or `wait` is over. A record the
// other task never gets (one its subscription skipped as unreadable) is waited for once:
// `given_up` keeps the count that was not reached, and no later wait is for less.
asio::awaitable<void> reach(runtime::WatchReceiver<std::uint64_t>& progress, std::uint64_t count,
                            std::chrono::nanoseconds wait, std::uint64_t& given_up) {
  if (count <= given_up) co_return;
  std::optional<runtime::Deadline> limit;
  for (;;) {
    // Read and marked seen at once, so a count sent after it wakes the wait below.
    if (progress.get() >= count || progress.closed()) co_return;
    if (!limit) {
      const asio::any_io_executor executor = co_await asio::this_coro::executor;
      limit.emplace(executor, wait);
    }
    if (co_await runtime::first_ready(progress, *limit) == 1) {
      given_up = count;
      co_return;
    }
  }
}

}  // namespace

void TouchPublisher::publish(std::uint64_t depth_rows, BestPrices touch) {
  publish(std::vector<RowTouch>{{depth_rows, touch}});
}

void TouchPublisher::publish(const std::vector<RowTouch>& rows) {
  if (rows.empty()) return;
  std::uint64_t applied = 0;
  {
    const std::lock_guard lock(state_->mutex);
    for (const auto& row : rows) state_->history.record(row.depth_rows, row.touch);
    applied = state_->history.applied();
  }
  applied_.send(applied);
}

asio::awaitable<void> TouchPublisher::trades_before(SocketOrder row) {
  co_await reach(taken_, row.trades, wait_, given_up_);
}

asio::awaitable<std::optional<BestPrices>> TouchReader::before(SocketOrder trade) {
  co_await reach(applied_, trade.depth_rows, wait_, given_up_);
  std::optional<BestPrices> touch;
  {
    const std::lock_guard lock(state_->mutex);
    touch = state_->history.as_of(trade.depth_rows);
  }
  co_return touch;
}

bool TouchReader::has_rows_before(SocketOrder trade) {
  return trade.depth_rows <= given_up_ || applied_.get() >= trade.depth_rows || applied_.closed();
}

SharedTouch make_shared_touch(std::chrono::nanoseconds wait) {
  auto state = std::make_shared<detail::SharedTouchState>();
  auto applied = runtime::make_watch<std::uint64_t>(0);
  auto taken = runtime::make_watch<std::uint64_t>(0);
  return SharedTouch{
      TouchPublisher(state, std::move(applied.sender), std::move(taken.receiver), wait),
      TouchReader(state, std::move(applied.receiver), std::move(taken.sender), wait)};
}

}  // namespace quelmir::app
