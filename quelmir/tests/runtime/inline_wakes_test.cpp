#include "quelmir/runtime/detail/inline_wakes.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "quelmir/runtime/select.hpp"
#include "quelmir/runtime/task.hpp"
#include "quelmir/runtime/testing.hpp"
#include "quelmir/runtime/watch.hpp"

namespace quelmir::runtime {
namespace {

using detail::InlineWakes;
using testing::run_until_idle;

// Handlers the context runs until it has nothing left to do.
std::size_t handlers_until_idle(asio::io_context& context) {
  std::size_t ran = 0;
  context.restart();
  while (context.poll_one() > 0) ++ran;
  return ran;
}

// The next value `in` gets; none once its sender is gone.
asio::awaitable<std::optional<int>> next(WatchReceiver<int>& in) {
  co_await first_ready(in);
  if (!in.has_changed()) co_return std::nullopt;
  co_return in.get();
}

// Each value the task sees goes on to `out`.
asio::awaitable<void> relay(WatchReceiver<int> in, WatchSender<int> out) {
  while (const auto value = co_await next(in)) out.send(*value);
}

asio::awaitable<void> collect(WatchReceiver<int> in, std::vector<int>& got) {
  while (const auto value = co_await next(in)) got.push_back(*value);
}

// A value on its way through two hand-overs, as a socket's records go through a subscription
// task to a forwarding task; each task on a strand of its own.
TEST(InlineWakes, InsideTheScopeTheWholeChainRunsInTheHandlerThatBeganIt) {
  asio::io_context context;
  auto first = make_watch(0);
  auto second = make_watch(0);
  std::vector<int> got;
  spawn_detached(context.get_executor(), relay(first.receiver, std::move(second.sender)));
  spawn_detached(context.get_executor(), collect(second.receiver, got));
  run_until_idle(context);

  // What a read does: from a handler of the context, a value goes to the first task.
  auto deliver = [&](int value, bool inline_wakes) {
    asio::post(context, [&, value, inline_wakes] {
      std::optional<InlineWakes> wakes;
      if (inline_wakes) wakes.emplace();
      first.sender.send(value);
      if (!wakes) return;
      EXPECT_TRUE(got.empty() || got.back() != value) << "not inside the call that woke it";
      wakes->run();
      EXPECT_EQ(got.back(), value);
    });
  };
  deliver(1, /*inline_wakes=*/false);
  const auto posted = handlers_until_idle(context);
  ASSERT_EQ(got, (std::vector<int>{1}));
  EXPECT_GE(posted, 3u) << "the delivery and a wake-up per hand-over";

  deliver(2, /*inline_wakes=*/true);
  EXPECT_EQ(handlers_until_idle(context), 1u) << "only the handler that delivered the value";
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

// Two tasks that wake each other for ever must not hold the thread: past the bound the chain
// goes back to the scheduler, and every round still comes.
TEST(InlineWakes, AChainThatNeverEndsIsHandedBackToTheScheduler) {
  constexpr int kRounds = 3 * static_cast<int>(InlineWakes::kMaxInline);
  asio::io_context context;
  auto ping = make_watch(0);
  auto pong = make_watch(0);
  // Shared with the test, which serves the first ball.
  auto to_ping = std::make_shared<WatchSender<int>>(std::move(ping.sender));
  auto to_pong = std::make_shared<WatchSender<int>>(std::move(pong.sender));
  int rounds = 0;
  auto player = [](WatchReceiver<int> in, std::shared_ptr<WatchSender<int>> out,
                   int& rounds) -> asio::awaitable<void> {
    while (const auto value = co_await next(in)) {
      const int ball = *value;
      ++rounds;
      if (ball >= kRounds) break;
      out->send(ball + 1);
    }
  };
  spawn_detached(context.get_executor(), player(ping.receiver, to_pong, rounds));
  spawn_detached(context.get_executor(), player(pong.receiver, to_ping, rounds));
  run_until_idle(context);

  asio::post(context, [&] {
    InlineWakes wakes;
    to_ping->send(1);
    wakes.run();
    EXPECT_GT(rounds, 2);
    EXPECT_LT(rounds, kRounds) << "the bound let the chain hold the thread";
  });
  run_until_idle(context);
  EXPECT_EQ(rounds, kRounds);
}

}  // namespace
}  // namespace quelmir::runtime
