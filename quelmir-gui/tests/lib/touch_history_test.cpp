#include "touch_history.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quelmir::app {

namespace {

// Rows 1 and 2 build a book, 3 and 4 leave the touch alone, 5 moves the ask in, 6 takes it.
TouchHistory some_rows() {
  TouchHistory history;
  history.record(1, {10.00, std::nullopt});
  history.record(2, {10.00, 10.10});
  history.record(3, {10.00, 10.10});
  history.record(4, {10.00, 10.10});
  history.record(5, {10.00, 10.02});
  history.record(6, {10.00, 10.10});
  return history;
}

TEST(TouchHistory, TheTouchAsTheRowsUpToANumberLeftIt) {
  const TouchHistory history = some_rows();
  EXPECT_EQ(history.applied(), 6u);
  const std::vector<std::pair<std::uint64_t, BestPrices>> cases = {
      {0, {}},  // before the first row: an empty book
      {1, {10.00, std::nullopt}},
      {2, {10.00, 10.10}},
      {4, {10.00, 10.10}},
      {5, {10.00, 10.02}},
      {6, {10.00, 10.10}},
      {9, {10.00, 10.10}},  // rows not in yet: the latest
  };
  for (const auto& [rows, touch] : cases) {
    SCOPED_TRACE(rows);
    EXPECT_EQ(history.as_of(rows), touch);
  }
}

// A reset the client makes up has no number of its own: it counts as the last row's, and the
// book it leaves is what a trade after that row meets. Numbers never go back.
TEST(TouchHistory, AWordWithoutANumberCountsAsTheLastRowsAndNumbersNeverGoBack) {
  TouchHistory history = some_rows();
  history.record(0, {});
  EXPECT_EQ(history.applied(), 6u);
  EXPECT_EQ(history.as_of(6), BestPrices{});
  EXPECT_EQ(history.as_of(5), (BestPrices{10.00, 10.02}));
  history.record(7, {9.99, 10.01});
  EXPECT_EQ(history.as_of(7), (BestPrices{9.99, 10.01}));
}

// A trade stream far behind the book gets no touch from before what the history still holds,
// rather than a wrong one; the rest still answers.
TEST(TouchHistory, WhatIsForgottenIsNotGuessed) {
  TouchHistory history;
  const std::size_t changes = TouchHistory::kMaxChanges + 10;
  for (std::size_t row = 1; row <= changes; ++row) {
    history.record(row, {10.00, 10.00 + static_cast<double>(row % 2 + 1) / 100});
  }
  EXPECT_EQ(history.as_of(5), std::nullopt);
  EXPECT_EQ(history.as_of(0), std::nullopt);
  EXPECT_EQ(history.as_of(changes),
            (BestPrices{10.00, 10.00 + static_cast<double>(changes % 2 + 1) / 100}));
}

}  // namespace
}  // namespace quelmir::app
