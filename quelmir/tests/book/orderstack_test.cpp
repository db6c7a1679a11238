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

// One step of a scenario and what the viewer would show after it.
struct Step {
  DepthUpdate update;
  Levels bids;
  Levels asks;
};

void run_scenario(const std::vector<Step>& steps) {
  Orderstack book("ABAT");
  std::uint64_t count = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(describe(step.update));
    book.apply_update(step.update);
    EXPECT_EQ(book.update_count, ++count);
    EXPECT_EQ(Orderstack::aggregate(book.bids, kAll, true), step.bids);
    EXPECT_EQ(Orderstack::aggregate(book.asks, kAll, false), step.asks);
  }
}

TEST(Orderstack, RowsAreKeptByPosition) {
  run_scenario({
      {insert(kBid, 2, 10.00, 100, "ARCA"), {level(10.00, 100, {{"ARCA", 100}})}, {}},
      // A second insert at an occupied position replaces the row; nothing is renumbered.
      {insert(kBid, 2, 9.99, 200, "NSDQ"), {level(9.99, 200, {{"NSDQ", 200}})}, {}},
      // An update of an empty position creates the row.
      {update(kBid, 0, 9.98, 50, "EDGX"),
       {level(9.99, 200, {{"NSDQ", 200}}), level(9.98, 50, {{"EDGX", 50}})},
       {}},
      {update(kAsk, 0, 10.01, 300, "ARCA"),
       {level(9.99, 200, {{"NSDQ", 200}}), level(9.98, 50, {{"EDGX", 50}})},
       {level(10.01, 300, {{"ARCA", 300}})}},
      {update(kBid, 2, 9.99, 250, "NSDQ"),
       {level(9.99, 250, {{"NSDQ", 250}}), level(9.98, 50, {{"EDGX", 50}})},
       {level(10.01, 300, {{"ARCA", 300}})}},
      // A delete of an empty position changes nothing but still counts.
      {remove(kBid, 7),
       {level(9.99, 250, {{"NSDQ", 250}}), level(9.98, 50, {{"EDGX", 50}})},
       {level(10.01, 300, {{"ARCA", 300}})}},
      // The side decides the map: the same position on the other side is untouched.
      {remove(kAsk, 2),
       {level(9.99, 250, {{"NSDQ", 250}}), level(9.98, 50, {{"EDGX", 50}})},
       {level(10.01, 300, {{"ARCA", 300}})}},
      {remove(kBid, 2), {level(9.98, 50, {{"EDGX", 50}})}, {level(10.01, 300, {{"ARCA", 300}})}},
  });
}

TEST(Orderstack, SizeZeroRemovesTheRow) {
  run_scenario({
      {insert(kBid, 0, 10.00, 100, "ARCA"), {level(10.00, 100, {{"ARCA", 100}})}, {}},
      {insert(kAsk, 0, 10.02, 100, "ARCA"),
       {level(10.00, 100, {{"ARCA", 100}})},
       {level(10.02, 100, {{"ARCA", 100}})}},
      {insert(kBid, 0, 10.00, 0, "ARCA"), {}, {level(10.02, 100, {{"ARCA", 100}})}},
      {update(kAsk, 0, 10.02, 0, "ARCA"), {}, {}},
      // Removing what is not there is harmless.
      {update(kAsk, 0, 10.02, 0, "ARCA"), {}, {}},
  });
}

TEST(Orderstack, NegativeSizeIsStoredAndCountsWithItsSign) {
  run_scenario({
      {insert(kBid, 0, 10.00, 300, "ARCA"), {level(10.00, 300, {{"ARCA", 300}})}, {}},
      {insert(kBid, 1, 10.00, -100, "NSDQ"),
       {level(10.00, 200, {{"ARCA", 300}, {"NSDQ", -100}})},
       {}},
  });
}

TEST(Orderstack, ResetEmptiesBothSidesBeforeTheFollowingRows) {
  run_scenario({
      {insert(kBid, 0, 10.00, 100, "ARCA"), {level(10.00, 100, {{"ARCA", 100}})}, {}},
      {insert(kAsk, 0, 10.02, 200, "NSDQ"),
       {level(10.00, 100, {{"ARCA", 100}})},
       {level(10.02, 200, {{"NSDQ", 200}})}},
      {reset(), {}, {}},
      {insert(kAsk, 1, 10.03, 300, "EDGX"), {}, {level(10.03, 300, {{"EDGX", 300}})}},
      // The other fields of a reset mean nothing, whatever they hold.
      {DepthUpdate{1, DepthOperation::Reset, BookSide::Ask, 10.03, 300, "EDGX"}, {}, {}},
  });
}

struct BestCase {
  const char* name;
  std::vector<double> bids;
  std::vector<double> asks;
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

void expect_near(std::optional<double> actual, std::optional<double> expected) {
  ASSERT_EQ(actual.has_value(), expected.has_value());
  if (expected) {
    EXPECT_NEAR(*actual, *expected, 1e-9);
  }
}

TEST(Orderstack, BestPricesAndSpread) {
  const std::vector<BestCase> cases = {
      {"empty book", {}, {}, std::nullopt, std::nullopt, std::nullopt},
      {"bids only", {10.00, 10.01}, {}, 10.01, std::nullopt, std::nullopt},
      {"asks only", {}, {10.03, 10.02}, std::nullopt, 10.02, std::nullopt},
      // The row at position 0 is not the best by being first.
      {"best is not at position 0", {9.95, 10.01, 9.99}, {10.09, 10.02, 10.05}, 10.01, 10.02, 0.01},
      {"crossed book", {10.05}, {10.03}, 10.05, 10.03, -0.02},
      {"locked book", {10.04}, {10.04}, 10.04, 10.04, 0.0},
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
