#include "level_flow.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "traded_volume.hpp"

namespace quelmir::app {
namespace {

using Clock = TradedVolume::Clock;
using std::chrono::milliseconds;
const Clock::time_point kStart{};

// A book built from (price, size, venue) bid rows, position by position.
Orderstack bids(const std::vector<BookRow>& rows) {
  Orderstack book("AAPL");
  for (std::size_t n = 0; n < rows.size(); ++n) {
    book.apply_update({static_cast<std::int32_t>(n), DepthOperation::Insert, BookSide::Bid,
                       rows[n].price, rows[n].size, rows[n].market_maker});
  }
  return book;
}

std::vector<AggregatedLevel> bid_levels(const Orderstack& book) {
  return Orderstack::aggregate(book.bids, 10, /*descending=*/true);
}

// What a step of a scripted stream does: the book then, and the prints before it.
struct Step {
  milliseconds at;
  std::vector<BookRow> book;
  std::vector<std::pair<double, std::int64_t>> prints{};
};

struct FlowCase {
  std::string name;
  std::vector<Step> steps;  // the book is recorded at each step's time
  milliseconds read_at;     // when the levels of the last step are weighed
  std::vector<LevelFlow> expected;
};

std::vector<LevelFlow> run(const FlowCase& c) {
  LevelHistory history;
  TradedVolume traded;
  Orderstack book;
  for (const auto& step : c.steps) {
    for (const auto& [price, shares] : step.prints) {
      traded.add(price, shares, TradeSide::sell, kStart + step.at);
    }
    book = bids(step.book);
    history.record(book, kStart + step.at);
  }
  traded.expire(kStart + c.read_at);
  return history.flows(bid_levels(book), BookSide::Bid, traded, kStart + c.read_at);
}

TEST(LevelFlow, SizeComeAndGoneOverTheLastFiveSecondsNetOfTrades) {
  const std::vector<FlowCase> cases = {
      {"600 of 1,500 traded, 400 cancelled: 400 pulled",
       {{milliseconds(0), {{"", 10.00, 1500}}},
        {milliseconds(1000), {{"", 10.00, 500}}, {{10.00, 600}}}},
       milliseconds(5100),
       {{600, 0, 0, 400}}},
      {"a fill alone pulls nothing",
       {{milliseconds(0), {{"", 10.00, 1000}}},
        {milliseconds(1000), {{"", 10.00, 400}}, {{10.00, 600}}}},
       milliseconds(5100),
       {{600, 0, 0, 0}}},
      {"size added",
       {{milliseconds(0), {{"", 10.00, 1000}}}, {milliseconds(800), {{"", 10.00, 2200}}}},
       milliseconds(5100),
       {{0, 0, 1200, 0}}},
      {"the venues of a level add up",
       {{milliseconds(0), {{"NSDQ", 10.00, 300}, {"ARCA", 10.00, 200}}},
        {milliseconds(500), {{"ARCA", 10.00, 200}, {"NSDQ", 10.00, 100}}}},
       milliseconds(5100),
       {{0, 0, 0, 200}}},
      // A venue's quote moving up a cent leaves its old level and arrives at the new one: the
      // old level shows it pulled, the new one added, though no share was cancelled.
      {"a venue's row moving one cent",
       {{milliseconds(0), {{"NSDQ", 10.00, 300}, {"ARCA", 10.00, 200}}},
        {milliseconds(500), {{"NSDQ", 10.01, 300}, {"ARCA", 10.00, 200}}}},
       milliseconds(5100),
       {{0, 0, 300, 0}, {0, 0, 0, 300}}},
      {"muted until the book has been built a whole span",
       {{milliseconds(0), {{"", 10.00, 1000}}}, {milliseconds(1000), {{"", 10.00, 400}}}},
       milliseconds(4900),
       {{0, 0, std::nullopt, std::nullopt}}},
      {"a move older than the span is forgotten, its trades too",
       {{milliseconds(0), {{"", 10.00, 1000}}},
        {milliseconds(1000), {{"", 10.00, 400}}, {{10.00, 600}}},
        {milliseconds(2000), {{"", 10.00, 400}}}},
       milliseconds(6500),
       {{600, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c), c.expected) << c.name;
  }
}

// 600 shares of a 1,500 level trade at once and 400 are cancelled, as the socket has it: the
// cancel (row 2), then the print (after row 2), then its fill (row 3). Weighed against the book
// at row 2, the fill is not in it and the print explains none of the fall: all 400 are pulled.
// At row 3 the print explains its fill. A print from before a new connection's rows counts as
// before them.
TEST(LevelFlow, APrintExplainsOnlyAFallThatCameAfterItOnTheSocket) {
  LevelHistory history;
  TradedVolume traded;
  history.record(bids({{"", 10.00, 1500}}), kStart);
  const Orderstack cancelled = bids({{"", 10.00, 1100}});
  history.record(cancelled, kStart + milliseconds(1000));
  traded.add(10.00, 600, TradeSide::sell, kStart + milliseconds(1000), /*after_rows=*/2);
  const Orderstack filled = bids({{"", 10.00, 500}});
  const auto read_at = kStart + milliseconds(5100);
  const std::vector<std::tuple<const char*, const Orderstack*, std::uint64_t, LevelFlow>> cases = {
      {"at row 2", &cancelled, 2, {600, 0, 0, 400}},
      {"at row 3", &filled, 3, {600, 0, 0, 400}},
      // Blind to the order, the print hides the cancel.
      {"at row 2, every print", &cancelled, TradedVolume::kEveryPrint, {600, 0, 0, 0}},
  };
  for (const auto& [name, book, book_row, expected] : cases) {
    EXPECT_EQ(history.flows(bid_levels(*book), BookSide::Bid, traded, read_at, book_row).front(),
              expected)
        << name;
  }
  EXPECT_EQ(traded.recent(price_key(10.00), 2), 0);
  traded.new_connection();
  EXPECT_EQ(traded.recent(price_key(10.00), 1), 600);
}

TEST(LevelFlow, AnEmptiedBookIsMutedForAWholeSpanAgain) {
  LevelHistory history;
  TradedVolume traded;
  const Orderstack before = bids({{"", 10.00, 1000}});
  history.record(before, kStart);
  ASSERT_TRUE(history.flows(bid_levels(before), BookSide::Bid, traded, kStart + milliseconds(5000))
                  .front()
                  .added);

  history.emptied();
  const Orderstack rebuilt = bids({{"", 10.00, 3000}});
  history.record(rebuilt, kStart + milliseconds(5100));
  EXPECT_FALSE(
      history.flows(bid_levels(rebuilt), BookSide::Bid, traded, kStart + milliseconds(9000))
          .front()
          .added);
  EXPECT_EQ(history.flows(bid_levels(rebuilt), BookSide::Bid, traded, kStart + milliseconds(10100))
                .front(),
            (LevelFlow{0, 0, 0, 0}));
}

TEST(TradedVolume, CountsSharesAndBuysAtEachPriceSinceTheConnect) {
  TradedVolume traded;
  traded.add(10.00, 300, TradeSide::buy, kStart);
  traded.add(10.00, 200, TradeSide::sell, kStart);
  traded.add(10.00, 100, std::nullopt, kStart);
  traded.add(10.01, 50, TradeSide::buy, kStart);
  // Prices that agree to four decimals are one price, as for the book's levels.
  traded.add(10.000001, 400, TradeSide::buy, kStart);
  traded.add(10.00, 0, TradeSide::buy, kStart);
  traded.add(10.00, -5, TradeSide::buy, kStart);

  EXPECT_EQ(traded.since_connect(price_key(10.00)), (TradedVolume::AtPrice{1000, 700}));
  EXPECT_EQ(traded.since_connect(price_key(10.01)), (TradedVolume::AtPrice{50, 50}));
  EXPECT_EQ(traded.since_connect(price_key(10.02)), (TradedVolume::AtPrice{}));

  traded.expire(kStart + TradedVolume::kRecentSpan - milliseconds(1));
  EXPECT_EQ(traded.recent(price_key(10.00)), 1000);
  traded.expire(kStart + TradedVolume::kRecentSpan);
  EXPECT_EQ(traded.recent(price_key(10.00)), 0);
  EXPECT_EQ(traded.since_connect(price_key(10.00)).shares, 1000);
}

TEST(TradedVolume, StaysBoundedUnderPrintsAtEverNewPrices) {
  TradedVolume traded;
  // Prints walk up from 1.00 a cent at a time; the newest sits at the top, so the lowest go.
  const std::size_t prints = TradedVolume::kMaxPrices + 10;
  for (std::size_t n = 0; n < prints; ++n) {
    traded.add(1.00 + 0.01 * static_cast<double>(n), 100, TradeSide::buy, kStart);
  }
  EXPECT_EQ(traded.since_connect(price_key(1.00)).shares, 0);
  EXPECT_EQ(traded.since_connect(price_key(1.00 + 0.01 * (prints - 1))).shares, 100);
  for (std::size_t n = 0; n < TradedVolume::kMaxRecentPrints + 10; ++n) {
    traded.add(5.00, 1, TradeSide::buy, kStart);
  }
  EXPECT_EQ(traded.recent(price_key(5.00)),
            static_cast<std::int64_t>(TradedVolume::kMaxRecentPrints));
}

}  // namespace
}  // namespace quelmir::app
