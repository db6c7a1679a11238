/*
 * Checks the step from decoded broker messages to the feed's own depth and trade updates. Sizes
 * become whole shares, codes become enums and epoch seconds become a UTC time of day. The mapping
 * functions accept whatever they are given and fall back to a default, while separate row checks
 * name the fault in a row that makes no sense. The two are tested apart, so a value may map
 * cleanly here and still be reported as a fault.
 */
#include "quelmir/ibkr/mapping.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace quelmir::ibkr {
namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

// Sentinels are matched by exact value and win over saturation: 2147483646 stays a size while
// 2147483647 is 0, and 2^63 is 0 although the larger 1e19 saturates to kMax. 9223372036854774784
// is the largest double below 2^63 and converts exactly. The lowest double is no sentinel, so it
// saturates to kMin.
TEST(WholeShares, TruncatesTowardZeroSaturatesAndKnowsUnset) {
  struct Case {
    double size;
    std::int64_t shares;
  } cases[] = {
      {300.0, 300},
      {99.9, 99},
      {0.9, 0},
      {-0.5, 0},
      {-99.9, -99},
      {1e30, kMax},
      {-1e30, kMin},
      {1e19, kMax},
      {NAN, 0},
      {INFINITY, kMax},
      {-INFINITY, kMin},
      {9223372036854774784.0, 9223372036854774784},
      {-std::numeric_limits<double>::max(), kMin},
      {2147483646.0, 2147483646},
      // IB's unset sentinels mean no size at all, not a huge one.
      {2147483647.0, 0},
      {9223372036854775808.0, 0},
      {-9223372036854775808.0, 0},
      {0x1p127, 0},
      {std::numeric_limits<double>::max(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(whole_shares(c.size), c.shares);
  }
}

// Neither function can fail: an unknown operation becomes Update, and any side but 1 becomes Ask.
TEST(DepthMapping, OperationsAndSides) {
  struct Case {
    std::int32_t operation;
    std::int32_t side;
    DepthOperation expected_operation;
    BookSide expected_side;
  } cases[] = {
      {0, 0, DepthOperation::Insert, BookSide::Ask},
      {1, 1, DepthOperation::Update, BookSide::Bid},
      {2, 1, DepthOperation::Delete, BookSide::Bid},
      {7, 2, DepthOperation::Update, BookSide::Ask},
      {-1, -1, DepthOperation::Update, BookSide::Ask},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "operation " << c.operation << ", side " << c.side);
    EXPECT_EQ(depth_operation(c.operation), c.expected_operation);
    EXPECT_EQ(book_side(c.side), c.expected_side);
  }
}

// What no broker row can mean is told apart before the mapping above sees it: the feed skips
// such rows, so an operation 7 is never applied as an update nor a side 2 to the asks.
TEST(RowChecks, DepthRowsTheBrokerCannotHaveMeant) {
  struct Case {
    std::int32_t operation;
    std::int32_t side;
    double size;
    // Empty for a usable row, otherwise the offending field and its value. The size is judged in
    // whole shares, so -0.5 passes as 0 and -1 does not, even on a delete. NAN passes here, though
    // trade_fault refuses it.
    std::optional<std::string> fault;
  } cases[] = {
      {0, 0, 100, std::nullopt},  {1, 1, 0, std::nullopt},    {2, 1, NAN, std::nullopt},
      {1, 0, -0.5, std::nullopt},  // no whole share below 0
      {3, 1, 100, "operation 3"}, {7, 1, 100, "operation 7"}, {-1, 0, 100, "operation -1"},
      {0, 2, 100, "side 2"},      {0, -1, 100, "side -1"},    {0, 1, -500, "size -500"},
      {2, 1, -1, "size -1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.operation << " " << c.side << " " << c.size);
    EXPECT_EQ(depth_row_fault(c.operation, c.side, c.size), c.fault);
  }
}

// A trade needs a finite price and at least one whole share: 1.5 passes, 0.9 does not. The text
// quotes the size as it came, not the truncated 0.
TEST(RowChecks, TradesTheBrokerCannotHaveMeant) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double price;
    double size;
    std::optional<std::string> fault;
  } cases[] = {
      {10.5, 100, std::nullopt}, {10.5, 1.5, std::nullopt}, {10.5, 0.9, "size 0.9"},
      {10.5, 0, "size 0"},       {10.5, -200, "size -200"}, {10.5, NAN, "size nan"},
      {inf, 100, "price inf"},   {-inf, 100, "price -inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.price << " " << c.size);
    EXPECT_EQ(trade_fault(c.price, c.size), c.fault);
  }
}

// In the row the operation comes before the side and after the market maker; the leading 9 and the
// closing flag do not reach the update.
TEST(DepthMapping, L2RowKeepsItsMarketMaker) {
  codec::MarketDepthL2 row{9, 3, "ARCA", 1, 1, 10.25, 300.0, true};
  EXPECT_EQ(to_depth_update(std::move(row)),
            (DepthUpdate{3, DepthOperation::Update, BookSide::Bid, 10.25, 300, "ARCA"}));
}

// The NAN size becomes 0 shares, and the market maker is left empty because this message has none.
TEST(DepthMapping, PlainRowHasNoMarketMaker) {
  codec::MarketDepth row{9, 4, 0, 0, 11.5, NAN};
  EXPECT_EQ(to_depth_update(row),
            (DepthUpdate{4, DepthOperation::Insert, BookSide::Ask, 11.5, 0, ""}));
}

// The size of a delete is not zeroed, only truncated like any other: 250.7 becomes 250.
TEST(DepthMapping, DeleteKeepsWhateverSizeCame) {
  codec::MarketDepthL2 row{9, 1, "IEX", 2, 0, 10.0, 250.7, true};
  const auto update = to_depth_update(std::move(row));
  EXPECT_EQ(update.operation, DepthOperation::Delete);
  EXPECT_EQ(update.size, 250);
}

TEST(DepthMapping, ResetIsOneRecordWithTheResetOperation) {
  EXPECT_EQ(depth_reset().operation, DepthOperation::Reset);
}

// Runs with a zone far from UTC: the time of day must not move with it.
class UtcTimeOfDay : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because the pointer from getenv may not survive the setenv below.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    // At five and a half hours ahead of UTC, a local-time conversion would show 22:13:20 as
    // 03:43:20, wrong in both hours and minutes.
    setenv("TZ", "Asia/Kolkata", 1);
    // Makes the C library take up the new TZ; TearDown does the same after restoring it, so later
    // tests in the process keep their zone.
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      // A TZ that was not set is removed again, since an empty one would not mean the same.
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> saved_;
};

// 1'700'000'000 leaves 80'000 seconds after whole days, which is 22:13:20. Times before the epoch
// count back from midnight: -1 is 23:59:59, where a plain remainder would be negative.
TEST_F(UtcTimeOfDay, FormatsHoursMinutesSecondsInUtc) {
  struct Case {
    std::int64_t epoch;
    const char* text;
  } cases[] = {
      {1'700'000'000, "22:13:20"},
      {19'000LL * 86400, "00:00:00"},
      {19'000LL * 86400 - 1, "23:59:59"},
      {0, "00:00:00"},
      {-1, "23:59:59"},
      {3'661, "01:01:01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.epoch);
    EXPECT_EQ(utc_time_of_day(c.epoch), c.text);
  }
}

// The mapping refuses nothing: sizes 0.9 and NAN give an update of 0 shares, which trade_fault
// would have reported. The epoch seconds are kept beside the formatted time.
TEST(TradeMapping, CopiesPriceAndExchangeAndTruncatesSize) {
  struct Case {
    double size;
    std::string exchange;
    TradeUpdate expected;
  } cases[] = {
      {100.0, "NYSE", {"22:13:20", 10.5, 100, "NYSE", false, {}, 1'700'000'000}},
      {0.9, "ARCA", {"22:13:20", 10.5, 0, "ARCA", false, {}, 1'700'000'000}},
      {NAN, "", {"22:13:20", 10.5, 0, "", false, {}, 1'700'000'000}},
      {1e30, "IEX", {"22:13:20", 10.5, kMax, "IEX", false, {}, 1'700'000'000}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.size);
    codec::TickByTickTrade tick;
    tick.time = 1'700'000'000;
    tick.price = 10.5;
    tick.size = c.size;
    tick.exchange = c.exchange;
    EXPECT_EQ(to_trade_update(std::move(tick)), c.expected);
  }
}

// A print the tapes keep out of the last sale is marked off the tape; a regular one, an
// intermarket sweep or an extended-hours print is not.
TEST(TradeMapping, UnreportedOrOffTapeConditionsMarkThePrint) {
  // Either input alone can mark the print. Mask 1 does not, 2 does, and 3 does because it contains
  // 2. Conditions are codes separated by spaces, and one marking code is enough: "@ F T" is
  // regular, "@ F I" is not.
  struct Case {
    std::int32_t mask;
    std::string conditions;
    bool off_tape;
  } cases[] = {
      {0, "", false}, {0, "@", false}, {0, "F", false},  {0, "T", false}, {0, "@ F T", false},
      {1, "", false}, {2, "", true},   {3, "@", true},   {0, "I", true},  {0, "W", true},
      {0, "4", true}, {0, "Z", true},  {0, "T U", true}, {0, "M", true},  {0, "@ F I", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("mask {} conditions '{}'", c.mask, c.conditions));
    EXPECT_EQ(outside_regular_tape(c.mask, c.conditions), c.off_tape);
    // The same case goes through the full mapping too, so that the flag is known to reach the
    // update.
    codec::TickByTickTrade tick;
    tick.price = 10.5;
    tick.size = 100;
    tick.mask = c.mask;
    tick.special_conditions = c.conditions;
    EXPECT_EQ(to_trade_update(std::move(tick)).off_tape, c.off_tape);
  }
}

}  // namespace
}  // namespace quelmir::ibkr
