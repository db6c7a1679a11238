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
    SCOPED_TRACE(c.code
                     ? c.code.category().name() + std::string(" ") + std::to_string(c.code.value())
                     : "no code");
    EXPECT_STREQ(name(retry_pace_for(c.code)), name(c.pace));
  }
}

std::vector<seconds> delays(RetryPlan& plan, const std::vector<RetryPace>& paces) {
  std::vector<seconds> out;
  for (auto pace : paces) out.push_back(std::chrono::duration_cast<seconds>(plan.next_delay(pace)));
  return out;
}

TEST(RetryPlan, BacksOffTo30SecondsAndStaysThere) {
  RetryPlan plan;
  const std::vector<RetryPace> eight(8, RetryPace::normal);
  EXPECT_EQ(delays(plan, eight),
            (std::vector<seconds>{seconds(2), seconds(4), seconds(8), seconds(16), seconds(30),
                                  seconds(30), seconds(30), seconds(30)}));
  EXPECT_EQ(plan.attempts(), 8);
}

TEST(RetryPlan, SlowestWaitsLongestButStillCounts) {
  RetryPlan plan;
  EXPECT_EQ(delays(plan, {RetryPace::slowest, RetryPace::slowest, RetryPace::normal,
                          RetryPace::slowest, RetryPace::normal}),
            (std::vector<seconds>{seconds(30), seconds(30), seconds(8), seconds(30), seconds(30)}));
  EXPECT_EQ(plan.attempts(), 5);
}

TEST(RetryPlan, NeverHasNoNextAttempt) {
  RetryPlan plan;
  (void)plan.next_delay(RetryPace::normal);
  EXPECT_EQ(plan.next_delay(RetryPace::never), RetryPlan::Clock::duration::max());
  EXPECT_EQ(plan.attempts(), 1);
}

TEST(RetryPlan, ResetStartsOverFromTwoSeconds) {
  RetryPlan plan;
  (void)delays(plan, std::vector<RetryPace>(6, RetryPace::normal));
  plan.reset();
  EXPECT_EQ(plan.attempts(), 0);
  EXPECT_EQ(delays(plan, {RetryPace::normal, RetryPace::normal}),
            (std::vector<seconds>{seconds(2), seconds(4)}));
}

TEST(RetryPlan, AVeryLongOutageNeverOverflows) {
  RetryPlan plan;
  for (int i = 0; i < 1000; ++i) (void)plan.next_delay(RetryPace::normal);
  EXPECT_EQ(plan.next_delay(RetryPace::normal), seconds(30));
  EXPECT_EQ(plan.attempts(), 1001);
}

}  // namespace
}  // namespace quelmir::ibkr
