#include "aggressor_rule.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quelmir::app {
namespace {

constexpr auto kBuy = TradeSide::buy;
constexpr auto kSell = TradeSide::sell;
const Touch kLive{10.00, 10.10, true};

struct Case {
  std::string name;
  std::vector<double> earlier;  // trades before, against the live 10.00 / 10.10 touch
  double price;
  Touch touch;
  Aggression expected;
};

TEST(AggressorRule, TheTouchDecidesAndTheTickRuleFillsIn) {
  const std::vector<Case> cases = {
      {"at the ask", {}, 10.10, kLive, {kBuy, true}},
      {"through the ask", {}, 10.12, kLive, {kBuy, true}},
      {"at the bid", {}, 10.00, kLive, {kSell, true}},
      {"through the bid", {}, 9.98, kLive, {kSell, true}},
      {"at 20 % of the spread", {}, 10.02, kLive, {kSell, true}},
      {"at 30 % of the spread", {}, 10.03, kLive, {kSell, true}},
      {"at 70 % of the spread", {}, 10.07, kLive, {kBuy, true}},
      {"at 80 % of the spread", {}, 10.08, kLive, {kBuy, true}},
      {"midpoint after an up-tick", {10.00}, 10.05, kLive, {kBuy, true}},
      {"midpoint after a down-tick", {10.10}, 10.05, kLive, {kSell, true}},
      {"midpoint, zero tick after a buy", {10.00, 10.05}, 10.05, kLive, {kBuy, true}},
      {"midpoint, zero tick after a sell", {10.10, 10.05}, 10.05, kLive, {kSell, true}},
      {"midpoint as the first trade", {}, 10.05, kLive, {}},
      {"one-sided book", {10.00}, 10.02, {10.00, std::nullopt, true}, {kBuy, false}},
      {"no book at all", {10.05}, 10.04, {}, {kSell, false}},
      {"crossed book", {10.05}, 10.03, {10.10, 10.00, true}, {kSell, false}},
      {"locked book", {10.00}, 10.05, {10.05, 10.05, true}, {kBuy, false}},
      {"feed not live, at the ask", {10.10}, 10.10, {10.00, 10.10, false}, {kBuy, false}},
      {"feed not live, up-tick at the bid", {9.90}, 10.00, {10.00, 10.10, false}, {kBuy, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AggressorRule rule;
    for (const double price : c.earlier) rule.classify(price, false, kLive);
    EXPECT_EQ(rule.classify(c.price, false, c.touch), c.expected);
  }
}

// A print outside the regular tape has no side, and the tick rule after it still compares with
// the last regular trade.
TEST(AggressorRule, APrintOffTheTapeHasNoSideAndLeavesTheTickRuleAlone) {
  AggressorRule rule;
  EXPECT_EQ(rule.classify(10.00, false, kLive), (Aggression{kSell, true}));
  EXPECT_EQ(rule.classify(10.10, true, kLive), Aggression{});
  EXPECT_EQ(rule.classify(10.20, true, {}), Aggression{});
  EXPECT_EQ(rule.classify(10.05, false, kLive), (Aggression{kBuy, true}));
}

// The delta counts the shares of every trade with a side, certain or not, and none of one
// without; a gateway's absurd sizes stop it at the ends of its range instead of wrapping.
TEST(TapeFlow, TheDeltaCountsEveryTradeWithASide) {
  TapeFlow flow;
  flow.take(10.10, 1000, false, kLive);  // buy at the ask
  flow.take(10.00, 600, false, kLive);   // sell at the bid
  flow.take(10.05, 250, false, {});      // up-tick, no book: a buy, unsure
  flow.take(10.05, 9000, true, kLive);   // off the tape
  EXPECT_EQ(flow.delta, 650);
  flow.take(10.10, std::numeric_limits<std::int64_t>::max(), false, kLive);
  EXPECT_EQ(flow.delta, std::numeric_limits<std::int64_t>::max());
  flow.take(10.00, std::numeric_limits<std::int64_t>::max(), false, kLive);
  EXPECT_EQ(flow.delta, 0);
  flow.take(10.00, std::numeric_limits<std::int64_t>::max(), false, kLive);
  flow.take(10.00, std::numeric_limits<std::int64_t>::max(), false, kLive);
  EXPECT_EQ(flow.delta, std::numeric_limits<std::int64_t>::min());
}

}  // namespace
}  // namespace quelmir::app
