/*
 * Checks the tick schedule at two levels: TickGrid is fed chosen time points, so lateness is
 * tested without sleeping, while PeriodicTimer runs on the real clock. In both, the first tick is
 * due at once and later ones stay on the grid. The real-clock tests use an hour-long period or
 * lower bounds only, so a slow machine does not fail them.
 */
#include "quelmir/runtime/periodic_timer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "quelmir/runtime/runtime.hpp"
#include "quelmir/runtime/testing.hpp"

namespace quelmir::runtime {
namespace {

using namespace std::chrono_literals;
using testing::block_on;
using Clock = TickGrid::Clock;

const Clock::time_point t0 = Clock::time_point{} + 1h;

// Each step serves (or tries to serve) a tick at `at` after the start and checks the result
// and when the next tick is then due.
struct TickStep {
  std::string what;
  Clock::duration at;
  bool served;
  Clock::duration next_due;
};

TEST(TickGridTest, TicksFollowTheGridAndLateTicksComeOnce) {
  const std::vector<TickStep> steps = {
      {"the first tick is due at the start", 0ms, true, 100ms},
      {"nothing before the next grid point", 99ms, false, 100ms},
      {"on time", 100ms, true, 200ms},
      {"a little late keeps the grid", 230ms, true, 300ms},
      {"350 ms late: served once, 300..500 skipped", 550ms, true, 600ms},
      {"no burst right after a late tick", 551ms, false, 600ms},
      {"served exactly on a grid point", 600ms, true, 700ms},
      {"late by whole periods lands on the next point", 1000ms, true, 1100ms},
  };
  // One grid serves all steps, so their order matters. A served tick moves the due time to the
  // first grid point after it: 550 ms gives 600 ms, and exactly 1000 ms gives 1100 ms.
  TickGrid grid(t0, 100ms);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // Asked before take, which moves the due time on; due itself must change nothing.
    EXPECT_EQ(grid.due(t0 + step.at), step.served);
    EXPECT_EQ(grid.take(t0 + step.at), step.served);
    EXPECT_EQ(grid.next_due() - t0, step.next_due);
  }
}

TEST(TickGridTest, PeriodMustBePositive) {
  EXPECT_THROW(TickGrid(t0, 0ms), std::invalid_argument);
  EXPECT_THROW(TickGrid(t0, -1ms), std::invalid_argument);
}

TEST(PeriodicTimerTest, FirstTickAtOnceThenOnePerPeriod) {
  Runtime runtime(2);
  PeriodicTimer timer(runtime.executor(), 1h);
  EXPECT_TRUE(timer.ready());
  EXPECT_TRUE(timer.take_tick());
  EXPECT_FALSE(timer.ready());
  EXPECT_FALSE(timer.take_tick());
}

TEST(PeriodicTimerTest, TickWaitsForTheNextGridPoint) {
  Runtime runtime(2);
  auto start = Clock::now();  // before the timer: its grid starts no earlier
  PeriodicTimer timer(runtime.executor(), 20ms);
  block_on(runtime.executor(), [](PeriodicTimer& timer) -> asio::awaitable<void> {
    // The ticks fall no earlier than 0, 20, 40 and 60 ms after the start, leaving the next due at
    // 80 ms or later.
    for (int i = 0; i < 4; ++i) co_await timer.tick();
  }(timer));
  EXPECT_GE(Clock::now() - start, 60ms) << "ticks 2 to 4 lie one period apart";
  EXPECT_GE(timer.next_due() - start, 80ms);
}

}  // namespace
}  // namespace quelmir::runtime
