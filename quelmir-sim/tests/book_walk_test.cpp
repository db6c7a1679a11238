#include "book_walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>

namespace quelmir::sim {

void PrintTo(const DepthRow& row, std::ostream* os) {
  *os << row.price_cents << "c x " << row.size << " @" << row.exchange;
}

namespace {

// What a receiver builds: each side a map from position to row, as insert/update/delete say.
struct PositionBook {
  std::map<int, DepthRow> bids;
  std::map<int, DepthRow> asks;

  std::map<int, DepthRow>& side(Side s) { return s == Side::bid ? bids : asks; }

  // Applies one change and returns what was wrong with it, if anything.
  std::string apply(const DepthChange& c, int capacity) {
    auto& rows = side(c.side);
    if (c.position < 0 || c.position >= capacity) return "position out of range";
    const bool present = rows.count(c.position) > 0;
    switch (c.operation) {
      case Operation::insert:
        if (present) return "insert at an occupied position";
        rows[c.position] = c.row;
        return {};
      case Operation::update:
        if (!present) return "update of a free position";
        rows[c.position] = c.row;
        return {};
      case Operation::remove:
        if (!present) return "delete of a free position";
        if (!(rows[c.position] == c.row)) return "delete names a different row";
        rows.erase(c.position);
        return {};
    }
    return "unknown operation";
  }
};

std::map<int, DepthRow> rows_of(const BookWalk& walk, Side side) {
  std::map<int, DepthRow> out;
  const auto& rows = walk.rows(side);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i]) out[static_cast<int>(i)] = *rows[i];
  }
  return out;
}

bool known_exchange(std::string_view name) {
  const auto all = exchanges();
  return std::find(all.begin(), all.end(), name) != all.end();
}

struct WalkCase {
  std::uint64_t seed;
  std::int64_t start_cents;
  int rows;
};

class BookWalkReplay : public ::testing::TestWithParam<WalkCase> {};

TEST_P(BookWalkReplay, EveryChangeIsValidAndTheReceiverEndsWithTheSimsRows) {
  const auto param = GetParam();
  BookWalk walk(param.seed, param.start_cents, param.rows);
  PositionBook book;
  int trades = 0;
  for (int i = 0; i < 20000; ++i) {
    SCOPED_TRACE(::testing::Message() << "step " << i);
    if (i == 7000) {  // a 317 reset: both ends empty their books
      walk.clear();
      book = {};
    }
    const auto step = walk.step();
    const auto problem = book.apply(step.change, walk.capacity());
    ASSERT_EQ(problem, "");
    ASSERT_GT(step.change.row.price_cents, 0);
    ASSERT_GT(step.change.row.size, 0);
    ASSERT_EQ(step.change.row.size % 100, 0);
    ASSERT_TRUE(known_exchange(step.change.row.exchange)) << step.change.row.exchange;
    ASSERT_EQ(book.bids, rows_of(walk, Side::bid));
    ASSERT_EQ(book.asks, rows_of(walk, Side::ask));

    const auto bid = walk.best(Side::bid);
    const auto ask = walk.best(Side::ask);
    if (bid && ask) {
      ASSERT_LT(*bid, *ask) << "crossed book";
    }
    if (step.trade) {
      ++trades;
      ASSERT_TRUE(bid && ask);
      EXPECT_GE(step.trade->price_cents, *bid);
      EXPECT_LE(step.trade->price_cents, *ask);
      EXPECT_EQ(step.trade->size % 100, 0);
      EXPECT_GT(step.trade->size, 0);
      EXPECT_TRUE(known_exchange(step.trade->exchange)) << step.trade->exchange;
    }
  }
  // About one trade in twenty steps, and a book that stayed near where it opened.
  EXPECT_GT(trades, 500);
  EXPECT_LT(trades, 1500);
  const auto bid = walk.best(Side::bid);
  ASSERT_TRUE(bid);
  EXPECT_NEAR(static_cast<double>(*bid), static_cast<double>(param.start_cents),
              param.start_cents * 0.2 + 50);
}

INSTANTIATE_TEST_SUITE_P(Walks, BookWalkReplay,
                         ::testing::Values(WalkCase{1, 19050, 10}, WalkCase{7, 41225, 50},
                                           WalkCase{42, 352, 5}, WalkCase{3, 19050, 1},
                                           WalkCase{99, 12, 20}));

TEST(BookWalk, FillsTowardsItsRowLimitWithoutPassingIt) {
  BookWalk walk(5, 19050, 10);
  std::size_t most = 0;
  for (int i = 0; i < 5000; ++i) {
    walk.step();
    for (const Side side : {Side::bid, Side::ask}) {
      const auto n = rows_of(walk, side).size();
      ASSERT_LE(n, 10u);
      most = std::max(most, n);
    }
  }
  EXPECT_GE(most, 7u);
}

TEST(BookWalk, SameSeedSameStepsOtherSeedOtherSteps) {
  const auto run = [](std::uint64_t seed) {
    BookWalk walk(seed, 19050, 10);
    std::vector<std::tuple<int, int, int, std::int64_t, std::int64_t, std::string_view>> out;
    for (int i = 0; i < 500; ++i) {
      const auto c = walk.step().change;
      out.emplace_back(c.position, static_cast<int>(c.operation), static_cast<int>(c.side),
                       c.row.price_cents, c.row.size, c.row.exchange);
    }
    return out;
  };
  EXPECT_EQ(run(11), run(11));
  EXPECT_NE(run(11), run(12));
}

TEST(BookWalk, ShrinkingTheRowLimitForgetsRowsBeyondIt) {
  BookWalk walk(3, 19050, 20);
  for (int i = 0; i < 400; ++i) walk.step();
  walk.set_capacity(4);
  PositionBook book;
  for (const Side side : {Side::bid, Side::ask}) book.side(side) = rows_of(walk, side);
  for (const Side side : {Side::bid, Side::ask}) {
    for (const auto& [pos, row] : book.side(side)) EXPECT_LT(pos, 4);
  }
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(book.apply(walk.step().change, 4), "") << "step " << i;
  }
}

}  // namespace
}  // namespace quelmir::sim
