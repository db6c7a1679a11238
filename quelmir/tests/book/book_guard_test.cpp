/*
 * Feeds a BookGuard a series of observations and checks its advice: request the book again, report
 * anomalies, or do nothing. Time is an argument of observe, so the tests step through a minute
 * without sleeping. Each timeline is a list of ticks played in order into one guard, whose answer
 * depends on the ticks before.
 */
#include "quelmir/book/book_guard.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quelmir {
namespace {

using namespace std::chrono_literals;
using Clock = BookGuard::Clock;
using Cause = BookGuard::Cause;

// One tick of the depth task: how the book stood, and what the guard should advise.
struct Tick {
  Clock::duration at;
  bool in_order;
  // A running total, not the number new in this tick.
  std::uint64_t anomalies;
  std::optional<Cause> rerequest;
  // Anomalies added since the last report: totals of 2 at 1 s and 4 at 11 s give two reports of 2.
  std::uint64_t report = 0;
};

struct Timeline {
  const char* name;
  std::vector<Tick> ticks;
};

TEST(BookGuard, AdvisesANewRequestOnlyForLastingTroubleAndAtMostEvery30s) {
  // The ticks sit on both sides of each threshold. Disorder seen first at 100 ms has lasted 900 ms
  // at 1000 ms, which is too short, and a full second at 1100 ms. That request blocks the next
  // until 31100 ms, so 31099 ms stays quiet. For anomalies, nine since counting began are
  // tolerated and the tenth within 10 s brings a request.
  const Timeline timelines[] = {
      {"a book in order is left alone",
       {{0ms, true, 0, {}}, {100ms, true, 0, {}}, {60s, true, 0, {}}}},
      {"out of order for a moment, then in order again",
       {{0ms, true, 0, {}},
        {100ms, false, 0, {}},
        {900ms, false, 0, {}},
        {1000ms, true, 0, {}},
        {5s, true, 0, {}}}},
      {"out of order for a second: ask again",
       {{0ms, true, 0, {}},
        {100ms, false, 0, {}},
        {1000ms, false, 0, {}},
        {1100ms, false, 0, Cause::out_of_order},
        // The new rows go wrong too: not again within 30 s of the request, then once more.
        {1200ms, false, 0, {}},
        {20s, false, 0, {}},
        {31099ms, false, 0, {}},
        {31100ms, false, 0, Cause::out_of_order},
        {31200ms, false, 0, {}}}},
      {"a new disorder after the spacing counts its second afresh",
       {{0ms, false, 0, {}},
        {1s, false, 0, Cause::out_of_order},
        {2s, true, 0, {}},
        {40s, false, 0, {}},
        {40900ms, false, 0, {}},
        {41s, false, 0, Cause::out_of_order}}},
      {"a few anomalies are reported, at most every 10 s, and asked for nothing",
       {{0ms, true, 0, {}},
        {1s, true, 2, {}, 2},
        {2s, true, 3, {}},
        {11s, true, 4, {}, 2},
        {12s, true, 4, {}},
        {30s, true, 4, {}}}},
      {"a run of anomalies within 10 s: ask again",
       {{0ms, true, 0, {}},
        {1s, true, 4, {}, 4},
        {5s, true, 9, {}},
        {6s, true, 10, Cause::anomalies},
        // Counting starts again from the request.
        {7s, true, 15, {}},
        {11s, true, 15, {}, 11}}},
      {"anomalies spread thinly over time never add up to a run",
       {{0ms, true, 0, {}},
        {9s, true, 9, {}, 9},
        {10s, true, 9, {}},
        {19s, true, 18, {}, 9},
        {21s, true, 18, {}}}},
  };
  for (const auto& timeline : timelines) {
    SCOPED_TRACE(timeline.name);
    // A new guard for each timeline, since it remembers earlier disorder, requests and reports.
    BookGuard guard;
    const Clock::time_point start{};
    for (const auto& tick : timeline.ticks) {
      SCOPED_TRACE(testing::Message()
                   << "at "
                   << std::chrono::duration_cast<std::chrono::milliseconds>(tick.at).count()
                   << " ms");
      const auto advice = guard.observe(tick.in_order, tick.anomalies, start + tick.at);
      EXPECT_EQ(advice.anomalies_to_report, tick.report);
      // Asserted rather than expected, because the next lines read the optional's content.
      ASSERT_EQ(advice.rerequest.has_value(), tick.rerequest.has_value());
      if (tick.rerequest) {
        EXPECT_EQ(advice.rerequest->cause, *tick.rerequest);
      }
    }
  }
}

TEST(BookGuard, TheAdviceSaysHowLongAndHowMany) {
  BookGuard guard;
  const Clock::time_point start{};
  guard.observe(false, 0, start + 200ms);
  const auto late = guard.observe(false, 0, start + 1500ms);
  ASSERT_TRUE(late.rerequest);
  // Counted from the first tick out of order: 1500 - 200 = 1300 ms.
  EXPECT_EQ(late.rerequest->out_of_order_for, 1300ms);

  BookGuard anomalies;
  anomalies.observe(true, 3, start);
  const auto burst = anomalies.observe(true, 17, start + 2s);
  ASSERT_TRUE(burst.rerequest);
  EXPECT_EQ(burst.rerequest->cause, Cause::anomalies);
  // The first total seen is the starting point, not a burst of its own: 17 - 3 = 14.
  EXPECT_EQ(burst.rerequest->anomalies, 14u);
}

}  // namespace
}  // namespace quelmir
