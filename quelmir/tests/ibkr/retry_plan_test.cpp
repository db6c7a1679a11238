/*
 * Pins down when an ended feed is asked for again. The code that ended the feed is mapped to a
 * pace, and a RetryPlan turns each pace into a pause while counting attempts. The plan is
 * stateful: every pause depends on the calls before it, so the tests feed whole sequences and
 * compare whole lists. No test sleeps; the plan only returns durations, and the time a feed was
 * live is handed to it.
 */
#include "quelmir/ibkr/retry_plan.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "quelmir/ibkr/client_errc.hpp"

namespace quelmir::ibkr {
namespace {

using std::chrono::seconds;

// Gives a pace a word, so that a failed comparison prints "never" against "normal" and not raw
// enum values. The switch has no default, which lets a compiler warn when a new pace is left out;
// "?" is reached only by a value outside the enumerators.
const char* name(RetryPace pace) {
  switch (pace) {
    case RetryPace::never:
      return "never";
    case RetryPace::normal:
      return "normal";
    case RetryPace::slowest:
      return "slowest";
  }
  return "?";
}

TEST(RetryPace, FromTheCodeThatEndedTheFeed) {
  struct Case {
    std::error_code code;
    RetryPace pace;
  } cases[] = {
      {{}, RetryPace::normal},
      {broker_error_code(200), RetryPace::never},
      {broker_error_code(354), RetryPace::never},
      {broker_error_code(10092), RetryPace::never},
      {broker_error_code(309), RetryPace::slowest},
      {broker_error_code(10190), RetryPace::slowest},
      {broker_error_code(1100), RetryPace::normal},
      {broker_error_code(322), RetryPace::normal},
      {broker_error_code(10197), RetryPace::normal},
      {broker_error_code(0), RetryPace::normal},
      {broker_error_code(-1), RetryPace::normal},
      {broker_error_code(2103), RetryPace::normal},
      // Only the broker's numbers: one of ours that happens to share a number is not a limit.
      {std::error_code(309, std::generic_category()), RetryPace::normal},
      {make_error_code(ClientErrc::connection_lost), RetryPace::normal},
  };
  for (const auto& c : cases) {
    // An error_code converts to false when its value is 0, whatever its category, so the
    // broker_error_code(0) row is also traced as "no code".
    SCOPED_TRACE(c.code
                     ? c.code.category().name() + std::string(" ") + std::to_string(c.code.value())
                     : "no code");
    EXPECT_STREQ(name(retry_pace_for(c.code)), name(c.pace));
  }
}

// Asks the plan for one pause per pace, in order. The plan is taken by reference and keeps its
// state, so a caller can check attempts() afterwards; the cast drops any fraction of a second.
std::vector<seconds> delays(RetryPlan& plan, const std::vector<RetryPace>& paces) {
  std::vector<seconds> out;
  for (auto pace : paces) out.push_back(std::chrono::duration_cast<seconds>(plan.next_delay(pace)));
  return out;
}

TEST(RetryPlan, BacksOffTo30SecondsAndStaysThere) {
  RetryPlan plan;
  const std::vector<RetryPace> eight(8, RetryPace::normal);
  // The pause doubles from 2 s, and the fifth, which would be 32 s, is held at 30 s.
  EXPECT_EQ(delays(plan, eight),
            (std::vector<seconds>{seconds(2), seconds(4), seconds(8), seconds(16), seconds(30),
                                  seconds(30), seconds(30), seconds(30)}));
  EXPECT_EQ(plan.attempts(), 8);
}

TEST(RetryPlan, SlowestWaitsLongestButStillCounts) {
  RetryPlan plan;
  // A slowest pause is 30 s at once but still moves the doubling on: after two of them the normal
  // pause is the third step, 8 s, not 2 s. The fifth step would be 32 s and is cut to 30 s.
  EXPECT_EQ(delays(plan, {RetryPace::slowest, RetryPace::slowest, RetryPace::normal,
                          RetryPace::slowest, RetryPace::normal}),
            (std::vector<seconds>{seconds(30), seconds(30), seconds(8), seconds(30), seconds(30)}));
  EXPECT_EQ(plan.attempts(), 5);
}

TEST(RetryPlan, NeverHasNoNextAttempt) {
  RetryPlan plan;
  (void)plan.next_delay(RetryPace::normal);
  // The largest duration means there is no next attempt, and the call is not counted: attempts()
  // stays at 1 from the normal pause before it. A caller must test for this value before adding it
  // to a time point, since the sum would overflow.
  EXPECT_EQ(plan.next_delay(RetryPace::never), RetryPlan::Clock::duration::max());
  EXPECT_EQ(plan.attempts(), 1);
}

// A day of restarts, one feed end after another: each end follows a try that failed (none) or
// a feed that was back and live for that long. The pauses start afresh only after 10 s live.
TEST(RetryPlan, PausesStartAfreshAfterTenSecondsLive) {
  const std::optional<seconds> failed;
  const std::optional<seconds> day = seconds(3600);
  struct Case {
    const char* what;
    std::vector<std::optional<seconds>> ends;
    std::vector<seconds> pauses;
  } cases[] = {
      {"a second drop after 15 s live",
       {day, failed, failed, seconds(15), failed},
       {seconds(2), seconds(4), seconds(8), seconds(2), seconds(4)}},
      {"a second drop after 70 s live",
       {day, failed, failed, seconds(70), failed},
       {seconds(2), seconds(4), seconds(8), seconds(2), seconds(4)}},
      {"exactly 10 s live", {day, failed, seconds(10)}, {seconds(2), seconds(4), seconds(2)}},
      {"9 s live is the same outage",
       {day, failed, seconds(9)},
       {seconds(2), seconds(4), seconds(8)}},
      {"a gateway that drops every feed at once backs off all the same",
       {day, seconds(0), seconds(1), seconds(3), seconds(0), seconds(2)},
       {seconds(2), seconds(4), seconds(8), seconds(16), seconds(30), seconds(30)}},
      {"two restarts in a minute, each back after one failed try",
       {day, failed, seconds(20), failed, seconds(25)},
       {seconds(2), seconds(4), seconds(2), seconds(4), seconds(2)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RetryPlan plan;
    std::vector<seconds> pauses;
    for (const auto& live_for : c.ends) {
      // The live time has to be reported before the next pause is asked for, because it decides
      // whether that pause starts afresh. With ends of 3600 s, failed, 9 s the pauses are 2, 4, 8;
      // with 10 s in the last place they are 2, 4, 2. A failed try reports nothing and so the
      // doubling runs on.
      if (live_for) plan.ended_after(*live_for);
      pauses.push_back(std::chrono::duration_cast<seconds>(plan.next_delay(RetryPace::normal)));
    }
    EXPECT_EQ(pauses, c.pauses);
  }
}

TEST(RetryPlan, AVeryLongOutageNeverOverflows) {
  RetryPlan plan;
  // A thousand doublings would run far past what the duration can hold, so the pause must stay at
  // its ceiling while the count goes on to 1001.
  for (int i = 0; i < 1000; ++i) (void)plan.next_delay(RetryPace::normal);
  EXPECT_EQ(plan.next_delay(RetryPace::normal), seconds(30));
  EXPECT_EQ(plan.attempts(), 1001);
}

}  // namespace
}  // namespace quelmir::ibkr
