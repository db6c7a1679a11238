/*
 * Feeds order books with tables of broker updates and compares the outcome with written-out
 * results. Scenarios replay many updates on one book and check both sides after each; the other
 * tests build a book and look at its raw rows, counters, price order or best prices. Each scenario
 * or table row gets a new book, so cases do not depend on each other, while the steps within a
 * scenario do.
 */
#include "quelmir/book/orderstack.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "book_steps.hpp"

namespace quelmir {
namespace {

using namespace book_steps;
using Levels = std::vector<AggregatedLevel>;
constexpr auto kBid = BookSide::Bid;
constexpr auto kAsk = BookSide::Ask;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Deep enough to show every level in these scenarios.
constexpr std::uint64_t kAll = 100;

std::string describe(const DepthUpdate& update) {
  std::ostringstream text;
  text << "after " << update;
  return text.str();
}

// A book without rows must answer with no price at all: a spread of 0 is what a locked book has,
// so it cannot stand for an empty one.
TEST(Orderstack, NewBookIsEmpty) {
  const Orderstack book("ABAT");
  EXPECT_EQ(book.symbol, "ABAT");
  EXPECT_EQ(book.best_bid(), std::nullopt);
  EXPECT_EQ(book.best_ask(), std::nullopt);
  EXPECT_EQ(book.spread(), std::nullopt);
  EXPECT_THAT(Orderstack::aggregate(book.bids, kAll, true), testing::IsEmpty());
  EXPECT_THAT(Orderstack::aggregate(book.asks, kAll, false), testing::IsEmpty());
  EXPECT_EQ(book.update_count, 0u);
  EXPECT_EQ(Orderstack{}.symbol, "");
}

// A level held by one row.
AggregatedLevel one(double price, std::int64_t size, std::string market_maker = "") {
  return level(price, size, {{std::move(market_maker), size}});
}

// One step of a scenario and what the viewer would show after it.
struct Step {
  DepthUpdate update;
  Levels bids;
  Levels asks;
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

// Plays all steps on one book, so a position in a step refers to the rows that the steps before it
// left. The expectations do not stop the run: one wrong step can make later ones fail too, so look
// at the first failure.
void run_scenario(const Scenario& scenario) {
  SCOPED_TRACE(scenario.name);
  Orderstack book("ABAT", 10);
  std::uint64_t count = 0;
  for (const auto& step : scenario.steps) {
    SCOPED_TRACE(describe(step.update));
    book.apply_update(step.update);
    // Counts every step, also those that change no row: deleting ask 1 from a side of one row
    // still raises the count, and so does a reset.
    EXPECT_EQ(book.update_count, ++count);
    EXPECT_EQ(Orderstack::aggregate(book.bids, kAll, true), step.bids);
    EXPECT_EQ(Orderstack::aggregate(book.asks, kAll, false), step.asks);
    // The levels above merge rows and leave out empty ones, so the order of the rows themselves is
    // checked apart. A new scenario has to keep its prices sorted after each step, or it fails
    // here.
    EXPECT_TRUE(book.in_price_order(kBid));
    EXPECT_TRUE(book.in_price_order(kAsk));
  }
}

// The broker numbers each side as a list: an insert pushes the rows below it down, a delete
// pulls them up, an update replaces one row.
TEST(Orderstack, RowsFollowTheBrokersList) {
  // Once IEX is inserted at ask 0, EDGX stands at 1, so the later update of ask 1 turns its 300
  // into 50 and the level into 100 + 50 = 150. The expected breakdown puts the larger share first,
  // whatever the row order: EDGX 300 before IEX 100, then IEX 100 before EDGX 50. In the size 0
  // scenario, removing bid 1 takes the hidden 10.04 and brings 10.03 up to position 1.
  const Scenario scenarios[] = {
      {"a new best price on each side, then a delete and an update in the middle",
       {
           {insert(kBid, 0, 10.05, 100), {one(10.05, 100)}, {}},
           {insert(kBid, 1, 10.04, 200), {one(10.05, 100), one(10.04, 200)}, {}},
           {insert(kBid, 2, 10.03, 300), {one(10.05, 100), one(10.04, 200), one(10.03, 300)}, {}},
           {insert(kAsk, 0, 10.10, 100),
            {one(10.05, 100), one(10.04, 200), one(10.03, 300)},
            {one(10.10, 100)}},
           {insert(kAsk, 1, 10.11, 200),
            {one(10.05, 100), one(10.04, 200), one(10.03, 300)},
            {one(10.10, 100), one(10.11, 200)}},
           {insert(kAsk, 2, 10.12, 300),
            {one(10.05, 100), one(10.04, 200), one(10.03, 300)},
            {one(10.10, 100), one(10.11, 200), one(10.12, 300)}},
           {insert(kBid, 0, 10.06, 400),
            {one(10.06, 400), one(10.05, 100), one(10.04, 200), one(10.03, 300)},
            {one(10.10, 100), one(10.11, 200), one(10.12, 300)}},
           {insert(kAsk, 0, 10.09, 500),
            {one(10.06, 400), one(10.05, 100), one(10.04, 200), one(10.03, 300)},
            {one(10.09, 500), one(10.10, 100), one(10.11, 200), one(10.12, 300)}},
           // 10.04 is third now, and it is the row that goes.
           {remove(kBid, 2),
            {one(10.06, 400), one(10.05, 100), one(10.03, 300)},
            {one(10.09, 500), one(10.10, 100), one(10.11, 200), one(10.12, 300)}},
           {update(kBid, 2, 10.03, 333),
            {one(10.06, 400), one(10.05, 100), one(10.03, 333)},
            {one(10.09, 500), one(10.10, 100), one(10.11, 200), one(10.12, 300)}},
       }},
      {"inserts at the top of a full side, each trimmed by a delete at its end",
       {
           {insert(kAsk, 0, 10.02, 100, "ARCA"), {}, {one(10.02, 100, "ARCA")}},
           {insert(kAsk, 1, 10.03, 200, "NSDQ"),
            {},
            {one(10.02, 100, "ARCA"), one(10.03, 200, "NSDQ")}},
           {insert(kAsk, 0, 10.01, 300, "EDGX"),
            {},
            {one(10.01, 300, "EDGX"), one(10.02, 100, "ARCA"), one(10.03, 200, "NSDQ")}},
           {remove(kAsk, 2), {}, {one(10.01, 300, "EDGX"), one(10.02, 100, "ARCA")}},
           // The same price from a second venue: one level, two exchanges.
           {insert(kAsk, 0, 10.01, 100, "IEX"),
            {},
            {level(10.01, 400, {{"EDGX", 300}, {"IEX", 100}}), one(10.02, 100, "ARCA")}},
           {remove(kAsk, 2), {}, {level(10.01, 400, {{"EDGX", 300}, {"IEX", 100}})}},
           {update(kAsk, 1, 10.01, 50, "EDGX"),
            {},
            {level(10.01, 150, {{"IEX", 100}, {"EDGX", 50}})}},
       }},
      {"deletes at the top, in the middle and at the end",
       {
           {insert(kBid, 0, 10.05, 100), {one(10.05, 100)}, {}},
           {insert(kBid, 1, 10.04, 200), {one(10.05, 100), one(10.04, 200)}, {}},
           {insert(kBid, 2, 10.03, 300), {one(10.05, 100), one(10.04, 200), one(10.03, 300)}, {}},
           {insert(kBid, 3, 10.02, 400),
            {one(10.05, 100), one(10.04, 200), one(10.03, 300), one(10.02, 400)},
            {}},
           {remove(kBid, 1), {one(10.05, 100), one(10.03, 300), one(10.02, 400)}, {}},
           {remove(kBid, 2), {one(10.05, 100), one(10.03, 300)}, {}},
           {remove(kBid, 0), {one(10.03, 300)}, {}},
           // The row that moved to the top is the one an update of position 0 reaches.
           {update(kBid, 0, 10.03, 50), {one(10.03, 50)}, {}},
           {remove(kBid, 0), {}, {}},
       }},
      {"size 0 hides a row and keeps its place for the rows below",
       {
           {insert(kBid, 0, 10.05, 100), {one(10.05, 100)}, {}},
           {insert(kBid, 1, 10.04, 200), {one(10.05, 100), one(10.04, 200)}, {}},
           {insert(kBid, 2, 10.03, 300), {one(10.05, 100), one(10.04, 200), one(10.03, 300)}, {}},
           {update(kBid, 1, 10.04, 0), {one(10.05, 100), one(10.03, 300)}, {}},
           {update(kBid, 2, 10.03, 333), {one(10.05, 100), one(10.03, 333)}, {}},
           {remove(kBid, 1), {one(10.05, 100), one(10.03, 333)}, {}},
           {update(kBid, 1, 10.03, 50), {one(10.05, 100), one(10.03, 50)}, {}},
           // An empty row inserted at the top pushes the others down all the same.
           {insert(kBid, 0, 10.06, 0), {one(10.05, 100), one(10.03, 50)}, {}},
           {update(kBid, 1, 10.05, 10), {one(10.05, 10), one(10.03, 50)}, {}},
       }},
      // A future's exchange sends one row a level and names no market maker (message 12).
      {"a future's levels at its exchange: the market ticks up a quarter point",
       {
           {insert(kBid, 0, 5012.00, 40), {one(5012.00, 40)}, {}},
           {insert(kBid, 1, 5011.75, 55), {one(5012.00, 40), one(5011.75, 55)}, {}},
           {insert(kAsk, 0, 5012.25, 12), {one(5012.00, 40), one(5011.75, 55)}, {one(5012.25, 12)}},
           {insert(kAsk, 1, 5012.50, 30),
            {one(5012.00, 40), one(5011.75, 55)},
            {one(5012.25, 12), one(5012.50, 30)}},
           // The best ask is taken: it goes, and 5012.25 becomes a bid at the top.
           {remove(kAsk, 0), {one(5012.00, 40), one(5011.75, 55)}, {one(5012.50, 30)}},
           {insert(kBid, 0, 5012.25, 3),
            {one(5012.25, 3), one(5012.00, 40), one(5011.75, 55)},
            {one(5012.50, 30)}},
           {remove(kBid, 2), {one(5012.25, 3), one(5012.00, 40)}, {one(5012.50, 30)}},
           {update(kBid, 0, 5012.25, 8), {one(5012.25, 8), one(5012.00, 40)}, {one(5012.50, 30)}},
       }},
      {"a side is a list of its own; a reset empties both",
       {
           {insert(kBid, 0, 10.00, 100, "ARCA"), {one(10.00, 100, "ARCA")}, {}},
           {insert(kAsk, 0, 10.02, 200, "NSDQ"),
            {one(10.00, 100, "ARCA")},
            {one(10.02, 200, "NSDQ")}},
           {remove(kAsk, 1), {one(10.00, 100, "ARCA")}, {one(10.02, 200, "NSDQ")}},
           {reset(), {}, {}},
           {insert(kAsk, 0, 10.03, 300, "EDGX"), {}, {one(10.03, 300, "EDGX")}},
           // The other fields of a reset mean nothing, whatever they hold.
           {DepthUpdate{1, DepthOperation::Reset, BookSide::Ask, 10.03, 300, "EDGX"}, {}, {}},
       }},
  };
  for (const auto& scenario : scenarios) run_scenario(scenario);
}

// The second row has the same price, so the two share a level: 300 + (-100) = 200. The negative
// share stays in the breakdown, and the size is neither clamped to 0 nor treated as an empty row.
TEST(Orderstack, NegativeSizeIsStoredAndCountsWithItsSign) {
  run_scenario({"negative size",
                {
                    {insert(kBid, 0, 10.00, 300, "ARCA"), {one(10.00, 300, "ARCA")}, {}},
                    {insert(kBid, 1, 10.00, -100, "NSDQ"),
                     {level(10.00, 200, {{"ARCA", 300}, {"NSDQ", -100}})},
                     {}},
                }});
}

// Returns the rows as the list holds them, one price per row. Aggregated levels would not do for
// the position rules, since rows of equal price merge there and empty ones vanish.
std::vector<double> bid_prices(const Orderstack& book) {
  std::vector<double> prices;
  for (const auto& row : book.bids) prices.push_back(row.price);
  return prices;
}

// Positions the list cannot take as it stands: never a crash, never a gap, always counted.
TEST(Orderstack, PositionsOutsideTheListFollowTheirRuleAndAreCounted) {
  // The counters a case does not name must stay 0. A request of -3 rows behaves like a request of
  // 1: both give a limit of six rows.
  const struct {
    const char* name;
    std::int32_t requested_rows;
    DepthUpdate update;
    std::vector<double> bids;
    RowAnomalies anomalies;
  } cases[] = {
      {"insert just past the last row is an ordinary append",
       10,
       insert(kBid, 3, 9.97, 1),
       {10.00, 9.99, 9.98, 9.97},
       {}},
      {"insert beyond the end appends",
       10,
       insert(kBid, 22, 9.97, 1),
       {10.00, 9.99, 9.98, 9.97},
       {.past_end = 1}},
      {"update at the end appends",
       10,
       update(kBid, 3, 9.97, 1),
       {10.00, 9.99, 9.98, 9.97},
       {.past_end = 1}},
      {"update beyond the end appends",
       10,
       update(kBid, 40, 9.97, 1),
       {10.00, 9.99, 9.98, 9.97},
       {.past_end = 1}},
      {"delete at the end changes nothing",
       10,
       remove(kBid, 3),
       {10.00, 9.99, 9.98},
       {.past_end = 1}},
      {"delete far beyond changes nothing",
       10,
       remove(kBid, 1 << 30),
       {10.00, 9.99, 9.98},
       {.past_end = 1}},
      {"negative insert changes nothing",
       10,
       insert(kBid, -1, 10.01, 1),
       {10.00, 9.99, 9.98},
       {.negative = 1}},
      {"negative delete changes nothing",
       10,
       remove(kBid, -7),
       {10.00, 9.99, 9.98},
       {.negative = 1}},
      // One row requested leaves room for the margin: 1 + 5 rows before the limit bites.
      {"insert at the top of a side at its limit drops the last row",
       -3,
       insert(kBid, 0, 10.01, 1),
       {10.01, 10.00, 9.99, 9.98, 9.97, 9.96},
       {.over_limit = 1}},
      {"insert at the end of a side at its limit is dropped",
       1,
       insert(kBid, 6, 9.90, 1),
       {10.00, 9.99, 9.98, 9.97, 9.96, 9.95},
       {.over_limit = 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Orderstack book("ABAT", c.requested_rows);
    // The limit cases need a side that is already full, six rows from 10.00 down to 9.95; the
    // others start from 10.00, 9.99 and 9.98. The expected over_limit count decides which start a
    // case gets.
    const int rows = c.anomalies.over_limit > 0 ? 6 : 3;
    for (std::int32_t position = 0; position < rows; ++position) {
      // Each row is an ordinary append. The prices are compared exactly later, so a new base or
      // step has to round to the same doubles as the table's literals.
      book.apply_update(insert(kBid, position, 10.00 - 0.01 * position, 100));
    }
    // The filling must leave every counter at 0, or the counts checked below could not be put down
    // to the one update. A failure here ends the whole test, cases still to come included.
    ASSERT_EQ(book.anomalies, RowAnomalies{});
    book.apply_update(c.update);
    EXPECT_EQ(bid_prices(book), c.bids);
    EXPECT_EQ(book.anomalies, c.anomalies);
    EXPECT_EQ(book.anomalies.total(), c.anomalies.total());
    EXPECT_TRUE(book.asks.empty());
    // The filling inserts plus the one update: 3 + 1 = 4, even where that update changed nothing
    // or its row was dropped.
    EXPECT_EQ(book.update_count, static_cast<std::uint64_t>(rows) + 1);
  }
}

// Order is not strict: 10.05 followed by 10.05 passes, and only a bid above or an ask below the
// row before it breaks it. A NaN is left out of the comparison, so in 10.05, NaN, 10.04 the last
// price is held against 10.05.
TEST(Orderstack, PriceOrderOfASide) {
  const struct {
    const char* name;
    std::vector<double> bids;
    std::vector<double> asks;
    bool bids_in_order;
    bool asks_in_order;
  } cases[] = {
      {"empty sides", {}, {}, true, true},
      {"bids falling, asks rising, ties allowed",
       {10.05, 10.05, 10.03},
       {10.06, 10.07, 10.07},
       true,
       true},
      {"a bid above the one before it", {10.05, 10.06, 10.03}, {10.06}, false, true},
      {"an ask below the one before it", {10.05}, {10.07, 10.06}, true, false},
      {"NaN rows are passed over", {10.05, kNaN, 10.04}, {kNaN, 10.06, kNaN, 10.07}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Orderstack book("ABAT", 10);
    std::int32_t position = 0;
    for (const double price : c.bids) book.apply_update(insert(kBid, position++, price, 100));
    // Positions are numbered per side; without the restart the asks would begin past the end of an
    // empty list.
    position = 0;
    for (const double price : c.asks) book.apply_update(insert(kAsk, position++, price, 100));
    EXPECT_EQ(book.in_price_order(kBid), c.bids_in_order);
    EXPECT_EQ(book.in_price_order(kAsk), c.asks_in_order);
  }

  // An empty slot is not a row out of place.
  Orderstack book("ABAT", 10);
  book.apply_update(insert(kBid, 0, 10.05, 100));
  // A bid of 10.09 behind 10.05 breaks the order. Setting its size to 0 leaves the row in its
  // place, yet the side counts as ordered again.
  book.apply_update(insert(kBid, 1, 10.09, 100));
  EXPECT_FALSE(book.in_price_order(kBid));
  book.apply_update(update(kBid, 1, 10.09, 0));
  EXPECT_TRUE(book.in_price_order(kBid));
}

// Two inserts and a delete past the end of the single ask make three updates and one past_end.
// clear_rows changes neither number and, unlike a reset sent through apply_update, does not count
// as an update.
TEST(Orderstack, ClearingRowsKeepsTheCounts) {
  Orderstack book("ABAT", 10);
  book.apply_update(insert(kBid, 0, 10.05, 100));
  book.apply_update(insert(kAsk, 0, 10.06, 100));
  book.apply_update(remove(kAsk, 5));
  book.clear_rows();
  EXPECT_TRUE(book.bids.empty());
  EXPECT_TRUE(book.asks.empty());
  EXPECT_EQ(book.update_count, 3u);
  EXPECT_EQ(book.anomalies.past_end, 1u);
}

struct BestCase {
  const char* name;
  std::vector<double> bids;
  std::vector<double> asks;
  // nullopt stands for no price on that side; the spread needs a price on both, so one empty or
  // all-NaN side leaves it nullopt too.
  std::optional<double> best_bid;
  std::optional<double> best_ask;
  std::optional<double> spread;
};

Orderstack book_with(const std::vector<double>& bids, const std::vector<double>& asks) {
  Orderstack book("ABAT");
  std::int32_t position = 0;
  for (const double price : bids) book.apply_update(insert(kBid, position++, price, 100, "ARCA"));
  position = 0;
  for (const double price : asks) book.apply_update(insert(kAsk, position++, price, 100, "ARCA"));
  return book;
}

// A failed ASSERT returns from this function only, before a missing value is dereferenced, and the
// caller goes on to its next expectation. The tolerance is for binary fractions: 10.02 - 10.01 is
// not exactly 0.01 in doubles.
void expect_near(std::optional<double> actual, std::optional<double> expected) {
  ASSERT_EQ(actual.has_value(), expected.has_value());
  if (expected) {
    EXPECT_NEAR(*actual, *expected, 1e-9);
  }
}

// The best bid is the highest price of its side and the best ask the lowest, wherever the rows
// stand: bids 9.95, 10.01, 9.99 give 10.01. The spread is ask minus bid and keeps its sign, so a
// crossed 10.05 against 10.03 gives -0.02.
TEST(Orderstack, BestPricesAndSpread) {
  const std::vector<BestCase> cases = {
      {"empty book", {}, {}, std::nullopt, std::nullopt, std::nullopt},
      {"bids only", {10.00, 10.01}, {}, 10.01, std::nullopt, std::nullopt},
      {"asks only", {}, {10.03, 10.02}, std::nullopt, 10.02, std::nullopt},
      // The row at position 0 is not the best by being first.
      {"best is not at position 0", {9.95, 10.01, 9.99}, {10.09, 10.02, 10.05}, 10.01, 10.02, 0.01},
      {"crossed book", {10.05}, {10.03}, 10.05, 10.03, -0.02},
      {"locked book", {10.04}, {10.04}, 10.04, 10.04, 0.0},
      {"a future's quarter points", {5012.00, 5012.25}, {5012.75, 5012.50}, 5012.25, 5012.50, 0.25},
      {"NaN rows are passed over", {kNaN, 10.01, kNaN, 10.00}, {kNaN, 10.03}, 10.01, 10.03, 0.02},
      {"a side of NaN rows has no best price",
       {kNaN, kNaN},
       {10.03},
       std::nullopt,
       10.03,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Orderstack book = book_with(c.bids, c.asks);
    expect_near(book.best_bid(), c.best_bid);
    expect_near(book.best_ask(), c.best_ask);
    expect_near(book.spread(), c.spread);
  }
}

}  // namespace
}  // namespace quelmir
