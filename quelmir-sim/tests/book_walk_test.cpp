/*
 * Drives the book walk step by step and plays each change it reports into a second book, the way a
 * client that sees only inserts, updates and deletes would. A change that does not fit that book,
 * or a difference from the walk's own rows afterwards, fails at the step where it happens. The
 * earlier tests cover books quoted by several exchanges, where one price may fill several rows;
 * the later ones pass a grid, which gives a single venue's book with one row a price. Since the
 * walk is random but seeded, single steps are held to hard rules, while its general behaviour is
 * checked by counts over thousands of steps.
 */
#include "book_walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quelmir::sim {

// gtest finds this by argument-dependent lookup when it prints a row, so it has to stay out of the
// unnamed namespace below. A row prints as, say, "19050c x 300 @CME".
void PrintTo(const DepthRow& row, std::ostream* os) {
  *os << row.price_cents << "c x " << row.size << " @" << row.exchange;
}

namespace {

// What a receiver builds: each side the broker's list, edited as insert/update/delete say.
struct ListBook {
  std::vector<DepthRow> bids;
  std::vector<DepthRow> asks;

  std::vector<DepthRow>& side(Side s) { return s == Side::bid ? bids : asks; }

  // Applies one change and returns what was wrong with it, if anything.
  std::string apply(const DepthChange& c) {
    auto& rows = side(c.side);
    // Checked before the cast: -1 as a size_t would be a huge index and be reported as beyond the
    // end instead.
    if (c.position < 0) return "negative position";
    const auto at = static_cast<std::size_t>(c.position);
    switch (c.operation) {
      case Operation::insert:
        // An insert may name the position just past the last row, which appends; update and remove
        // need a row that exists. With three rows, position 3 is valid for an insert only.
        if (at > rows.size()) return "insert beyond the end";
        rows.insert(rows.begin() + c.position, c.row);
        return {};
      case Operation::update:
        if (at >= rows.size()) return "update beyond the end";
        rows[at] = c.row;
        return {};
      case Operation::remove:
        if (at >= rows.size()) return "delete beyond the end";
        // A remove must carry the row it takes out, not just its position. This catches a walk and
        // a receiver that disagree about what stands there even when the position is in range.
        if (!(rows[at] == c.row)) return "delete names a different row";
        rows.erase(rows.begin() + c.position);
        return {};
    }
    // Reached only by a value that is none of the three operations, as each case returns.
    return "unknown operation";
  }
};

// Bids falling, asks rising, as SMART depth lists them.
bool in_price_order(const std::vector<DepthRow>& rows, Side side) {
  // The comparison is strict, so neighbours at the same price pass: 19050, 19050, 19049 is a valid
  // bid side. Books with one row a price need the stricter checks further down.
  return std::is_sorted(rows.begin(), rows.end(), [side](const DepthRow& a, const DepthRow& b) {
    return side == Side::bid ? a.price_cents > b.price_cents : a.price_cents < b.price_cents;
  });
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

// Each case takes 20000 steps, with the receiver's book compared in full after each one, so a
// drift shows at the step that caused it and not at the end.
TEST_P(BookWalkReplay, EveryChangeIsValidAndTheReceiverEndsWithTheSimsRows) {
  const auto param = GetParam();
  BookWalk walk(param.seed, param.start_cents, param.rows);
  ListBook book;
  int trades = 0;
  int top_inserts = 0;
  std::optional<std::int64_t> last_bid;  // a thin side may be empty at the very end
  for (int i = 0; i < 20000; ++i) {
    SCOPED_TRACE(::testing::Message() << "step " << i);
    const auto step = walk.step();
    // Taken before the change is applied: an insert at position 0 pushes other rows down only if
    // the side already had some.
    const auto rows_before = book.side(step.change.side).size();
    ASSERT_EQ(book.apply(step.change), "");
    const auto& side = book.side(step.change.side);
    ASSERT_TRUE(in_price_order(side, step.change.side));
    // One row over the limit is allowed because a new row may go in before the last one is
    // trimmed.
    ASSERT_LE(side.size(), static_cast<std::size_t>(param.rows) + 1);
    if (step.change.operation == Operation::insert && step.change.position == 0 &&
        rows_before > 0) {
      ++top_inserts;
    }
    ASSERT_GT(step.change.row.price_cents, 0);
    ASSERT_GT(step.change.row.size, 0);
    ASSERT_EQ(step.change.row.size % 100, 0);
    ASSERT_TRUE(known_exchange(step.change.row.exchange)) << step.change.row.exchange;
    ASSERT_EQ(book.bids, walk.rows(Side::bid));
    ASSERT_EQ(book.asks, walk.rows(Side::ask));

    const auto bid = walk.best(Side::bid);
    const auto ask = walk.best(Side::ask);
    // Keeps the last bid seen, so the closing price check still has a value if the bid side is
    // empty after the final step.
    if (bid) last_bid = bid;
    if (bid && ask) {
      ASSERT_LT(*bid, *ask) << "crossed book";
    }
    if (step.trade) {
      ++trades;
      // A trade needs both sides quoted, and its price may equal the bid or the ask. Both are read
      // after the step's change, so that is the book the print must fit.
      ASSERT_TRUE(bid && ask);
      EXPECT_GE(step.trade->price_cents, *bid);
      EXPECT_LE(step.trade->price_cents, *ask);
      EXPECT_EQ(step.trade->size % 100, 0);
      EXPECT_GT(step.trade->size, 0);
      EXPECT_TRUE(known_exchange(step.trade->exchange)) << step.trade->exchange;
    }
  }
  // New best prices push the others down, as they do at the broker.
  EXPECT_GT(top_inserts, 50);
  // About one trade in twenty steps, and a book that stayed near where it opened.
  EXPECT_GT(trades, 500);
  // One trade in twenty makes about 1000 over 20000 steps; the bounds leave half of that on either
  // side.
  EXPECT_LT(trades, 1500);
  ASSERT_TRUE(last_bid);
  // The fixed 50 cents matters for cheap symbols: a start of 12 cents would otherwise allow a move
  // of only 2.4 cents, while 19050 allows 3860.
  EXPECT_NEAR(static_cast<double>(*last_bid), static_cast<double>(param.start_cents),
              param.start_cents * 0.2 + 50);
}

// The cases include a one-row book and one opening at 12 cents with 20 rows, where fewer positive
// whole-cent prices lie below the start than the rows asked for.
INSTANTIATE_TEST_SUITE_P(Walks, BookWalkReplay,
                         ::testing::Values(WalkCase{1, 19050, 10}, WalkCase{7, 41225, 50},
                                           WalkCase{42, 352, 5}, WalkCase{3, 19050, 1},
                                           WalkCase{99, 12, 20}));

TEST(BookWalk, FillsTowardsItsRowLimitAndPassesItOnlyUntilTheNextStep) {
  BookWalk walk(5, 19050, 10);
  std::size_t most = 0;
  int trims = 0;
  // Whether a side went over its limit at the last step, and which.
  bool was_over = false;
  Side over_side = Side::bid;
  for (int i = 0; i < 5000; ++i) {
    SCOPED_TRACE(::testing::Message() << "step " << i);
    const auto change = walk.step().change;
    if (was_over) {
      // A crossed row may go first; otherwise the side is trimmed at its end.
      ASSERT_EQ(change.operation, Operation::remove);
      // Positions count from zero, so 10 is the eleventh row, the one over the limit of ten.
      if (change.side == over_side && change.position == 10) ++trims;
    }
    was_over = false;
    for (const Side side : {Side::bid, Side::ask}) {
      const auto n = walk.rows(side).size();
      ASSERT_LE(n, 11u);
      if (n == 11u) {
        was_over = true;
        over_side = side;
      }
      most = std::max(most, n);
    }
  }
  // Reaching ten rows shows that the sides do fill; the trims show that the limit is really passed
  // and restored, without which the checks above would prove nothing.
  EXPECT_GE(most, 10u);
  EXPECT_GT(trims, 10);
}

TEST(BookWalk, SameSeedSameStepsOtherSeedOtherSteps) {
  const auto run = [](std::uint64_t seed) {
    BookWalk walk(seed, 19050, 10);
    // Enums are stored as ints, so two runs compare as plain tuples. Only the changes are
    // compared, not the trades.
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

TEST(BookWalk, DeepeningAddsRowsBeyondTheLastAndWalksOnWithin) {
  for (const int venues : {1, 3}) {
    SCOPED_TRACE(::testing::Message() << venues << " venues a price");
    BookWalk walk(3, 19050, 1, venues);
    ListBook book;
    int deepest = 0;
    // The last request is for fewer rows than the one before, so it must not shrink the book. The
    // deepest request so far sets the floor: 7 rows after 10, then 30 after 40 and still 30 after
    // 20.
    for (const int rows : {10, 40, 20}) {
      deepest = std::max(deepest, rows);
      auto before = book;
      for (const auto& change : walk.deepen(rows)) {
        ASSERT_EQ(change.operation, Operation::insert);
        // Each new row must go at the current end of its side. The size is read again for each
        // change because the one before has already been applied.
        ASSERT_EQ(change.position, static_cast<int>(book.side(change.side).size()));
        ASSERT_EQ(book.apply(change), "");
      }
      for (const Side side : {Side::bid, Side::ask}) {
        // Never shallower, with what it held kept at the top.
        EXPECT_GE(book.side(side).size(), deepest * 3u / 4) << rows;
        EXPECT_TRUE(in_price_order(book.side(side), side));
        const auto& kept = before.side(side);
        // Reads as many rows from the new book as the old one held, which is within range because
        // the loop above accepted only inserts.
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), book.side(side).begin()));
      }
      EXPECT_EQ(book.bids, walk.rows(Side::bid));
      EXPECT_EQ(book.asks, walk.rows(Side::ask));
      // Walks on between deepenings, so the next one starts from a book that has moved and not
      // from a freshly filled one.
      for (int i = 0; i < 500; ++i) ASSERT_EQ(book.apply(walk.step().change), "");
    }
    EXPECT_LT(*walk.best(Side::bid), *walk.best(Side::ask));
  }
}

TEST(BookWalk, ThreeVenuesAPriceMakeTenLevelsOfThirtyRows) {
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    BookWalk walk(seed, 19050, 30, 3);
    ListBook book;
    int snapshots = 0;
    int whole = 0;  // snapshots in which every level but the last is quoted by three venues
    for (int i = 0; i < 20000; ++i) {
      const auto step = walk.step();
      ASSERT_EQ(book.apply(step.change), "") << "step " << i;
      // The first 1000 steps are applied but not judged, which gives the book time to fill.
      if (i < 1000) continue;
      for (const Side side : {Side::bid, Side::ask}) {
        const auto& rows = book.side(side);
        ASSERT_TRUE(in_price_order(rows, side));
        std::vector<int> venues;
        for (std::size_t at = 0; at < rows.size(); ++at) {
          // Counts the rows of each price in turn: prices 100, 100, 100, 99 give 3, 1. It relies
          // on equal prices being neighbours, which the order check above ensures.
          if (at == 0 || rows[at].price_cents != rows[at - 1].price_cents) venues.push_back(0);
          ++venues.back();
          for (std::size_t other = 0; other < at; ++other) {
            ASSERT_FALSE(rows[other].price_cents == rows[at].price_cents &&
                         rows[other].exchange == rows[at].exchange)
                << "one venue twice at a price, step " << i;
          }
        }
        ASSERT_TRUE(std::all_of(venues.begin(), venues.end(), [](int n) { return n <= 3; }));
        ++snapshots;
        // The last level is left out because the row limit may cut it short. A side with fewer
        // than two levels counts as whole, and testing that first keeps end() - 1 off an empty
        // list.
        if (venues.size() < 2 ||
            std::all_of(venues.begin(), venues.end() - 1, [](int n) { return n == 3; })) {
          ++whole;
        }
      }
    }
    // Each seed gives 38000 snapshots, two for each of the 19000 steps judged, so more than 25333
    // must be whole. The rest may be caught while a level is being rebuilt.
    EXPECT_GT(whole, snapshots * 2 / 3);
  }
}

TEST(BookWalk, AnExchangesBookQuotesEachPriceOnceOnItsStepInWholeContracts) {
  // ES: quarter points, five to sixty contracts a level, prints at CME.
  const Grid grid{25, 1, 5, 55, "CME"};
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    // The start is deliberately off the grid: 600010 is not a multiple of 25, yet each row and
    // trade below must be.
    BookWalk walk(seed, 600010, 20, 3, grid);
    ListBook book;
    int trades = 0;
    for (int i = 0; i < 20000; ++i) {
      const auto step = walk.step();
      ASSERT_EQ(book.apply(step.change), "") << "step " << i;
      ASSERT_EQ(step.change.row.price_cents % 25, 0) << "step " << i;
      ASSERT_EQ(step.change.row.exchange, "CME");
      ASSERT_GE(step.change.row.size, 5);
      for (const Side side : {Side::bid, Side::ask}) {
        const auto& rows = book.side(side);
        // Strictly in price order: one row a price, whatever --venues-per-price says.
        ASSERT_EQ(std::adjacent_find(rows.begin(), rows.end(),
                                     [side](const DepthRow& a, const DepthRow& b) {
                                       return side == Side::bid ? a.price_cents <= b.price_cents
                                                                : a.price_cents >= b.price_cents;
                                     }),
                  rows.end())
            << "step " << i;
      }
      if (!step.trade) continue;
      ++trades;
      EXPECT_EQ(step.trade->price_cents % 25, 0);
      EXPECT_GE(step.trade->size, 1);
      EXPECT_LE(step.trade->size, 6);
      EXPECT_EQ(step.trade->exchange, "CME");
    }
    EXPECT_GT(trades, 500);
    EXPECT_NEAR(static_cast<double>(*walk.best(Side::bid)), 600000, 600000 * 0.02);
  }
}

// What is wrong with a side of an exchange's book, if anything: every step from the touch out
// holds a level, once.
std::string hole_in(const std::vector<DepthRow>& rows, Side side, std::int64_t tick) {
  // Away from the touch, bids fall and asks rise by one tick. With a tick of 25, a bid of 600000
  // must be followed by 599975; 599950 is a gap and a second 600000 a duplicate, and both are
  // reported. A side of no rows or one passes, so callers check for emptiness themselves.
  const auto outward = side == Side::bid ? -tick : tick;
  for (std::size_t at = 1; at < rows.size(); ++at) {
    if (rows[at].price_cents != rows[at - 1].price_cents + outward) {
      return ::testing::PrintToString(rows[at - 1]) + " then " + ::testing::PrintToString(rows[at]);
    }
  }
  return {};
}

struct LevelBookCase {
  std::string_view name;
  Grid grid;
  std::int64_t start_cents;
  int rows;
};

TEST(BookWalk, AnExchangesBookHoldsEveryStepFromTheTouchOutAndMovesAsAWhole) {
  const std::vector<LevelBookCase> cases{
      {"ES", {25, 1, 5, 55, "CME"}, 600000, 20},
      {"CL", {1, 1, 5, 55, "NYMEX"}, 7512, 20},
      {"a shallow book", {25, 1, 5, 55, "CME"}, 2100000, 5},
  };
  for (const auto& c : cases) {
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", seed " << seed);
      const auto tick = c.grid.tick_cents;
      BookWalk walk(seed, c.start_cents, 1, 1, c.grid);
      ListBook book;
      // The receiver starts empty and gets its opening rows from these changes, so they must be
      // applied before the first step.
      for (const auto& change : walk.deepen(c.rows)) ASSERT_EQ(book.apply(change), "");
      int one_step_spreads = 0;
      int touches_taken = 0;
      int new_bests = 0;
      int full_sides = 0;
      std::vector<std::int64_t> best_bids;
      constexpr int kSteps = 5000;
      for (int i = 0; i < kSteps; ++i) {
        const auto step = walk.step();
        ASSERT_EQ(book.apply(step.change), "") << "step " << i;
        const bool at_touch = step.change.position == 0;
        touches_taken += at_touch && step.change.operation == Operation::remove;
        new_bests += at_touch && step.change.operation == Operation::insert;
        for (const Side side : {Side::bid, Side::ask}) {
          const auto& rows = book.side(side);
          ASSERT_EQ(rows, walk.rows(side)) << "step " << i;
          ASSERT_EQ(hole_in(rows, side, tick), "") << "step " << i;
          // A side is short by a level or so after takes, long by one just after a new best.
          ASSERT_GE(rows.size() + 3, static_cast<std::size_t>(c.rows)) << "step " << i;
          // A side asked for 20 rows may hold 17 to 21, and one asked for 5 may hold 2 to 6. The
          // lower bound also means that neither side is empty when front() is read below.
          ASSERT_LE(rows.size(), static_cast<std::size_t>(c.rows) + 1) << "step " << i;
          full_sides += rows.size() == static_cast<std::size_t>(c.rows);
          ASSERT_TRUE(std::all_of(rows.begin(), rows.end(), [&](const DepthRow& row) {
            return row.price_cents % tick == 0 && row.size >= 5 && row.exchange == c.grid.venue;
          }));
        }
        const auto spread = book.asks.front().price_cents - book.bids.front().price_cents;
        // The spread is one tick, or two while a taken touch has not been replaced: 25 or 50 cents
        // on the ES grid.
        ASSERT_TRUE(spread == tick || spread == 2 * tick) << "step " << i << ": " << spread;
        one_step_spreads += spread == tick;
        best_bids.push_back(book.bids.front().price_cents);
      }
      EXPECT_GT(one_step_spreads, kSteps * 3 / 4);
      // Two sides are counted at each step, hence the factor of two: over 7500 of 10000 must be
      // exactly full.
      EXPECT_GT(full_sides, kSteps * 2 * 3 / 4);
      // The touch moves: taken, replaced inside the spread, and the market wanders a little.
      EXPECT_GT(touches_taken, 50);
      EXPECT_GT(new_bests, 50);
      const auto [low, high] = std::minmax_element(best_bids.begin(), best_bids.end());
      // Guards against a book that only flickers about one price: the best bid must cover at least
      // five ticks over the run.
      EXPECT_GE(*high - *low, 5 * tick);
      EXPECT_NEAR(static_cast<double>(best_bids.back()), static_cast<double>(c.start_cents),
                  static_cast<double>(c.start_cents) * 0.02);
    }
  }
}

struct ScriptedFaultCase {
  std::string_view name;
  DepthChange change;
};

TEST(BookWalk, AnExchangesBookClosesUpWhatAScriptedChangeBroke) {
  // The book opens with bids 6000.00 down and asks 6000.25 up, a quarter point apart.
  const auto bid_at = [](int position, std::int64_t price) {
    return DepthChange{position, Operation::insert, Side::bid, {price, 10, "CME"}};
  };
  // The removes leave their row blank, to be filled in from the book later. Among the inserts,
  // 600100 crosses the offer at 600025, and 600000 at position 2 repeats the touch's price two
  // places down.
  const std::vector<ScriptedFaultCase> cases{
      {"a level taken out of the middle", {3, Operation::remove, Side::ask, {}}},
      {"the whole bid side's touch", {0, Operation::remove, Side::bid, {}}},
      {"a bid above the offer", bid_at(0, 600100)},
      {"a bid off its place", bid_at(2, 600000)},
      {"a bid far above the rest", bid_at(0, 600200)},
  };
  const Grid grid{25, 1, 5, 55, "CME"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BookWalk walk(7, 600000, 1, 1, grid);
    ListBook book;
    for (const auto& change : walk.deepen(10)) ASSERT_EQ(book.apply(change), "");
    auto scripted = c.change;
    if (scripted.operation == Operation::remove) {
      // The receiver refuses a remove whose row differs from the one it holds, so the row is
      // copied while it is still in the book.
      scripted.row = book.side(scripted.side)[static_cast<std::size_t>(scripted.position)];
    }
    // The same change goes to the walk and to the receiver, so both are broken alike and the steps
    // that follow still fit.
    ASSERT_TRUE(walk.apply(scripted));
    ASSERT_EQ(book.apply(scripted), "");
    bool whole = false;
    // The walk gets forty steps to mend the book, and the loop stops at the first step that leaves
    // it whole. Each repair must itself be a valid change for the receiver.
    for (int i = 0; i < 40 && !whole; ++i) {
      ASSERT_EQ(book.apply(walk.step().change), "") << "step " << i;
      // A repair may pass through an empty side, which has no front row to read; it counts as not
      // yet whole.
      if (book.bids.empty() || book.asks.empty()) continue;
      const auto spread = book.asks.front().price_cents - book.bids.front().price_cents;
      // Whole means no gap or duplicate on either side, no cross, and a spread of at most two
      // ticks of 25.
      whole = hole_in(book.bids, Side::bid, 25).empty() &&
              hole_in(book.asks, Side::ask, 25).empty() && spread > 0 && spread <= 50;
    }
    EXPECT_TRUE(whole);
  }
}

}  // namespace
}  // namespace quelmir::sim
