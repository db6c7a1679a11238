// The trade task's wait for the rows before a trade, on a single-threaded context: start the
// read, check whether it has completed, let the depth side move, check again.
#include "shared_touch.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <quelmir/runtime/testing.hpp>

namespace quelmir::app {
namespace {

using runtime::testing::run_until_idle;
using namespace std::chrono_literals;

// A bound no test reaches: a wait that ends here ended for its reason, not for the time.
constexpr auto kNever = std::chrono::hours(24);

using Answer = std::optional<std::optional<BestPrices>>;  // none while the read still waits

std::shared_ptr<Answer> start_read(asio::io_context& context, TouchReader& reader,
                                   SocketOrder trade) {
  auto answer = std::make_shared<Answer>();
  asio::co_spawn(
      context,
      [](TouchReader& reader, SocketOrder trade,
         std::shared_ptr<Answer> answer) -> asio::awaitable<void> {
        answer->emplace(co_await reader.before(trade));
      }(reader, trade, answer),
      asio::detached);
  return answer;
}

// A quiet book: every row before the trade is in, so it does not wait at all.
TEST(SharedTouch, ATradeAfterRowsAlreadyAppliedDoesNotWait) {
  asio::io_context context;
  auto touch = make_shared_touch(kNever);
  touch.publisher.publish(3, {10.00, 10.10});
  auto answer = start_read(context, touch.reader, {3, 1});
  run_until_idle(context);
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ(**answer, (BestPrices{10.00, 10.10}));
}

TEST(SharedTouch, ATradeWaitsForTheRowsBeforeIt) {
  asio::io_context context;
  auto touch = make_shared_touch(kNever);
  touch.publisher.publish(3, {10.00, 10.10});
  auto answer = start_read(context, touch.reader, {5, 1});
  run_until_idle(context);
  EXPECT_FALSE(answer->has_value());
  touch.publisher.publish(4, {10.00, 10.02});
  run_until_idle(context);
  EXPECT_FALSE(answer->has_value());
  // Row 6 came after the trade: the trade meets the book as row 5 left it.
  touch.publisher.publish(5, {10.01, 10.02});
  touch.publisher.publish(6, {10.01, 10.10});
  run_until_idle(context);
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ(**answer, (BestPrices{10.01, 10.02}));
}

// Rows that never come (dropped with a stream asked for again, or the depth task gone) hold
// the trade no longer than the bound, or not at all; it then meets the latest touch.
TEST(SharedTouch, RowsThatNeverComeHoldATradeNoLongerThanTheBound) {
  {
    asio::io_context context;
    auto touch = make_shared_touch(1ms);
    touch.publisher.publish(3, {10.00, 10.10});
    auto answer = start_read(context, touch.reader, {5, 1});
    while (!answer->has_value()) context.run_one();
    EXPECT_EQ(**answer, (BestPrices{10.00, 10.10}));
  }
  {
    asio::io_context context;
    auto touch = make_shared_touch(kNever);
    touch.publisher.publish(3, {10.00, 10.10});
    auto answer = start_read(context, touch.reader, {5, 1});
    run_until_idle(context);
    EXPECT_FALSE(answer->has_value());
    { [[maybe_unused]] const TouchPublisher gone = std::move(touch.publisher); }
    run_until_idle(context);
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, (BestPrices{10.00, 10.10}));
  }
}

}  // namespace
}  // namespace quelmir::app
