/*
 * Checks how long a tick-by-tick request must be held back, given when its symbol was last asked
 * for. A caller reports each request through asked() and queries wait_for() before the next; the
 * pacer hands back a duration and leaves the waiting to the caller. Both calls take the time as an
 * argument, so the tests cover minutes without sleeping and hit the boundaries exactly.
 */
#include "quelmir/ibkr/tick_by_tick_pacer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelmir::ibkr {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = TickByTickPacer::Clock;

// An arbitrary fixed start; only differences from it matter, and the real clock is never read.
const Clock::time_point t0{seconds(1000)};

TEST(TickByTickPacer, EachSymbolWaitsOutTheRestOfFifteenSecondsAfterItsLastRequest) {
  struct Asked {
    std::string symbol;
    milliseconds at;
  };
  struct Case {
    const char* name;
    std::vector<Asked> asked;
    std::string symbol;
    milliseconds now;
    milliseconds wait;
  };
  const std::vector<Case> cases = {
      {"never asked goes at once", {}, "AAPL", milliseconds(0), milliseconds(0)},
      {"again within 15 s waits the rest",
       {{"AAPL", milliseconds(0)}},
       "AAPL",
       milliseconds(2600),
       milliseconds(12400)},
      {"again at once waits all 15 s",
       {{"AAPL", milliseconds(0)}},
       "AAPL",
       milliseconds(0),
       seconds(15)},
      {"exactly 15 s later goes",
       {{"AAPL", milliseconds(0)}},
       "AAPL",
       seconds(15),
       milliseconds(0)},
      {"a moment short of 15 s waits that moment",
       {{"AAPL", milliseconds(0)}},
       "AAPL",
       milliseconds(14999),
       milliseconds(1)},
      {"another symbol is not held back",
       {{"AAPL", milliseconds(0)}},
       "MSFT",
       milliseconds(1),
       milliseconds(0)},
      {"A then B then A: A counts from its own request",
       {{"AAPL", milliseconds(0)}, {"MSFT", seconds(3)}},
       "AAPL",
       seconds(5),
       seconds(10)},
      {"the latest request counts",
       {{"AAPL", milliseconds(0)}, {"AAPL", seconds(20)}},
       "AAPL",
       seconds(30),
       seconds(5)},
      {"a request long ago is forgotten and does not hold back",
       {{"AAPL", milliseconds(0)}, {"MSFT", seconds(100)}},
       "AAPL",
       seconds(101),
       milliseconds(0)},
  };
  for (const auto& c : cases) {
    // A new pacer for each row, or requests from an earlier row would hold back a later one. With
    // AAPL asked at 0 and queried at 2600 ms, the default 15 s leaves 12400 ms.
    TickByTickPacer pacer;
    for (const auto& a : c.asked) pacer.asked(a.symbol, t0 + a.at);
    EXPECT_EQ(pacer.wait_for(c.symbol, t0 + c.now), c.wait) << c.name;
  }
}

TEST(TickByTickPacer, ASpacingOfZeroLetsEveryRequestGo) {
  TickByTickPacer pacer(Clock::duration::zero());
  // With no spacing, even a request made at the very same instant as the last one may go.
  pacer.asked("AAPL", t0);
  EXPECT_EQ(pacer.wait_for("AAPL", t0), Clock::duration::zero());
}

TEST(TickByTickPacer, ASpacingOfItsOwnIsKept) {
  TickByTickPacer pacer(seconds(3));
  pacer.asked("AAPL", t0);
  EXPECT_EQ(pacer.wait_for("AAPL", t0 + seconds(1)), seconds(2));
  // The boundary belongs to the free side: at exactly 3 s the wait is zero, as it is at 15 s with
  // the default spacing.
  EXPECT_EQ(pacer.wait_for("AAPL", t0 + seconds(3)), Clock::duration::zero());
}

}  // namespace
}  // namespace quelmir::ibkr
