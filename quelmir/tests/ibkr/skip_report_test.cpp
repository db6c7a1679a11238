// The pace of the lines about skipped records, driven by a clock the test holds.
#include "quelmir/ibkr/skip_report.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace quelmir::ibkr {

// Stays outside the unnamed namespace so that argument-dependent lookup from GoogleTest finds it.
void PrintTo(const SkipReport::Line& line, std::ostream* os) {
  *os << line.count << " (the last: " << line.last_fault << ")";
}

namespace {

using namespace std::chrono_literals;
using Line = SkipReport::Line;

// The faults at 1 s and 9.999 s are held back, and the line at 10 s counts them with its own,
// which makes 3. The fault at 25 s comes 15 s after that line and is reported at once with a count
// of 1.
TEST(SkipReport, OneLineAtOnceThenAtMostOneEveryTenSecondsCountingAll) {
  const auto t0 = SkipReport::Clock::time_point{} + 1h;
  struct Step {
    SkipReport::Clock::duration at;
    const char* fault;
    std::optional<Line> line;
  };
  SkipReport report;
  for (const Step& step : {
           Step{0s, "operation 7", Line{1, "operation 7"}},
           Step{1s, "side 9", std::nullopt},
           Step{9999ms, "size -500", std::nullopt},
           Step{10s, "side 2", Line{3, "side 2"}},
           Step{25s, "operation 9", Line{1, "operation 9"}},
           Step{26s, "size -1", std::nullopt},
       }) {
    SCOPED_TRACE(step.fault);
    EXPECT_EQ(report.skipped(step.fault, t0 + step.at), step.line);
  }
  // The fault at 26 s came 1 s after the last line, so it is still waiting to be reported.
  EXPECT_EQ(report.held_back(), (Line{1, "size -1"}));
  EXPECT_EQ(SkipReport{}.held_back(), std::nullopt);
}

}  // namespace
}  // namespace quelmir::ibkr
