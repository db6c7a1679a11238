/*
 * Checks how prices become integer keys and how the rows of a book side are grouped into levels by
 * those keys. Books are filled through apply_update, then aggregate gets one side, a depth and a
 * flag that is true for bids (highest price first) and false for asks. twelve_levels builds a book
 * with known prices, and prices and ladder produce the two lists to compare.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "book_steps.hpp"
#include "quelmir/book/orderstack.hpp"

namespace quelmir {
namespace {

using namespace book_steps;
using testing::AnyOf;
using testing::DoubleEq;
using testing::ElementsAre;
using testing::Field;
using testing::Pair;
constexpr auto kBid = BookSide::Bid;
constexpr auto kAsk = BookSide::Ask;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

TEST(PriceKey, RoundsToFourDecimalsHalfAwayFromZeroAndSaturates) {
  const struct {
    double price;
    std::int64_t key;
  } cases[] = {
      {10.00001, 100000}, {10.00004, 100000}, {10.00006, 100001}, {-10.00006, -100001},
      {0.03125, 313},  // 312.5 exactly: half away from zero
      {-0.03125, -313},   {0.0, 0},           {-0.0, 0},          {kNaN, 0},
      {kInf, kMax},       {-kInf, kMin},      {1e300, kMax},      {-1e300, kMin},
  };
  // The key is the price times 10000, rounded: 10.00006 gives 100000.6 and so 100001. NaN maps to
  // 0, and a price too large for 64 bits stops at the nearest limit.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "price " << c.price);
    EXPECT_EQ(price_key(c.price), c.key);
  }
}

TEST(Aggregate, RowsSharingAKeyFormOneLevelLargestSizeFirst) {
  Orderstack book("ABAT");
  book.apply_update(insert(kBid, 0, 10.00001, 100, "ARCA"));
  book.apply_update(insert(kBid, 1, 10.00004, 300, "NSDQ"));
  book.apply_update(insert(kBid, 2, 10.00006, 50, "EDGX"));

  const auto levels = Orderstack::aggregate(book.bids, 10, true);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0], level(10.00006, 50, {{"EDGX", 50}}));
  // The two rows differ in price but share key 100000. Either price may stand for the level, so
  // the test accepts both.
  EXPECT_THAT(levels[1].price, AnyOf(DoubleEq(10.00001), DoubleEq(10.00004)));
  EXPECT_EQ(levels[1].total_size, 400);
  EXPECT_THAT(levels[1].exchanges, ElementsAre(Pair("NSDQ", 300), Pair("ARCA", 100)));
}

TEST(Aggregate, EveryRowIsItsOwnPairNamedOrNot) {
  Orderstack book("ABAT");
  book.apply_update(insert(kAsk, 0, 10.02, 100, "ARCA"));
  book.apply_update(insert(kAsk, 1, 10.02, 300, "ARCA"));
  book.apply_update(insert(kAsk, 2, 10.02, 200, ""));

  // The two ARCA rows are not merged, and the row without a name keeps its own entry: 300 + 200 +
  // 100 = 600, sorted by size.
  EXPECT_THAT(Orderstack::aggregate(book.asks, 10, false),
              ElementsAre(level(10.02, 600, {{"ARCA", 300}, {"", 200}, {"ARCA", 100}})));
}

TEST(Aggregate, PairsOfEqualSizeKeepTheOrderTheRowsWereMet) {
  Orderstack book("ABAT");
  const char* names[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
  std::int32_t position = 0;
  for (const char* name : names) book.apply_update(insert(kBid, position++, 10.00, 100, name));
  book.apply_update(insert(kBid, position, 10.00, 500, "BIG"));

  std::vector<std::pair<std::string, std::int64_t>> expected = {{"BIG", 500}};
  // The expected order of the eight equal sizes is read from the book's own rows, so the test
  // fails if sorting by size shuffles ties. BIG was inserted last but leads with 500.
  for (const auto& row : book.bids) {
    if (row.size == 100) expected.emplace_back(row.market_maker, 100);
  }
  EXPECT_THAT(Orderstack::aggregate(book.bids, 10, true),
              ElementsAre(Field(&AggregatedLevel::exchanges, expected)));
}

// Twelve levels a side, one row each, inserted in scrambled order.
Orderstack twelve_levels() {
  Orderstack book("ABAT");
  // Each number is a level's distance from the best price, while the row's position is simply the
  // order of insertion. The stored rows are therefore out of price order and aggregate has to sort
  // them. Number 0 is the bid 10.00 of size 100 and the ask 10.01 of size 200.
  const int order[] = {7, 2, 11, 0, 5, 9, 1, 4, 10, 3, 8, 6};
  std::int32_t position = 0;
  for (const int i : order) {
    book.apply_update(insert(kBid, position, 10.00 - 0.01 * i, 100 + i, "ARCA"));
    book.apply_update(insert(kAsk, position, 10.01 + 0.01 * i, 200 + i, "NSDQ"));
    ++position;
  }
  return book;
}

std::vector<double> prices(const std::vector<AggregatedLevel>& levels) {
  std::vector<double> result;
  for (const auto& l : levels) result.push_back(l.price);
  return result;
}

std::vector<double> ladder(double first, double step, int count) {
  std::vector<double> result;
  // Multiplies instead of adding the step repeatedly, as twelve_levels does, because the lists are
  // compared with exact equality and accumulated rounding would break it.
  for (int i = 0; i < count; ++i) result.push_back(first + step * i);
  return result;
}

TEST(Aggregate, BidsHighestFirstAsksLowestFirstCutToDepth) {
  const Orderstack book = twelve_levels();
  const struct {
    std::uint64_t depth;
    int shown;
  } cases[] = {{0, 0},   {1, 1},   {7, 7},
               {12, 12}, {13, 12}, {std::numeric_limits<std::uint64_t>::max(), 12}};
  // Depth 0 yields no levels, and a depth above twelve, up to the largest 64-bit value, yields all
  // twelve.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth);
    EXPECT_EQ(prices(Orderstack::aggregate(book.bids, c.depth, true)),
              ladder(10.00, -0.01, c.shown));
    EXPECT_EQ(prices(Orderstack::aggregate(book.asks, c.depth, false)),
              ladder(10.01, 0.01, c.shown));
  }
}

TEST(Aggregate, LeavesTheBookAsItWas) {
  const Orderstack book = twelve_levels();
  const Orderstack copy = book;
  (void)Orderstack::aggregate(book.bids, 5, true);
  EXPECT_EQ(book.bids, copy.bids);
  EXPECT_EQ(book.update_count, copy.update_count);
}

// NaN prices all share key 0 and so form one level, which goes last in either direction.
TEST(Aggregate, NaNLevelSortsLastWithoutDisturbingTheOthers) {
  Orderstack book = twelve_levels();
  // Positions 20, 23, 26 and 29 all lie past the end of the side, so the four rows are appended.
  // Their sizes add up to the 40 expected below.
  for (std::int32_t position = 20; position < 30; position += 3) {
    book.apply_update(insert(kBid, position, kNaN, 10, "NAN"));
    book.apply_update(insert(kAsk, position, kNaN, 10, "NAN"));
  }

  for (const bool descending : {true, false}) {
    SCOPED_TRACE(descending ? "bids" : "asks");
    const auto& rows = descending ? book.bids : book.asks;
    const auto levels = Orderstack::aggregate(rows, 100, descending);
    ASSERT_EQ(levels.size(), 13u);
    EXPECT_TRUE(std::isnan(levels.back().price));
    EXPECT_EQ(levels.back().total_size, 40);
    // The last level is left out because NaN is not equal to itself and would fail an exact
    // comparison.
    const std::vector<AggregatedLevel> numbered(levels.begin(), levels.end() - 1);
    EXPECT_EQ(prices(numbered), descending ? ladder(10.00, -0.01, 12) : ladder(10.01, 0.01, 12));
    // With depth 12 the NaN level is the one cut, so the cut must come after the sorting.
    EXPECT_EQ(prices(Orderstack::aggregate(rows, 12, descending)), prices(numbered));
  }
}

TEST(Aggregate, TotalSizeSaturatesAtTheLimits) {
  Orderstack book("ABAT");
  book.apply_update(insert(kBid, 0, 10.00, kMax, "A"));
  book.apply_update(insert(kBid, 1, 10.00, kMax, "B"));
  book.apply_update(insert(kAsk, 0, 10.01, kMin, "A"));
  book.apply_update(insert(kAsk, 1, 10.01, -1, "B"));

  // kMax + kMax stays at kMax, and kMin - 1 stays at kMin, instead of wrapping round.
  EXPECT_EQ(Orderstack::aggregate(book.bids, 1, true).at(0).total_size, kMax);
  EXPECT_EQ(Orderstack::aggregate(book.asks, 1, false).at(0).total_size, kMin);
}

}  // namespace
}  // namespace quelmir
