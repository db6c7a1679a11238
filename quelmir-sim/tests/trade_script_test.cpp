/*
 * Checks that a trade script becomes a list of trades, each holding the delay before it, and that
 * a faulty script gives an error naming the line and the word at fault.
 */
#include "trade_script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quelmir::sim {
namespace {

using std::chrono::milliseconds;

TEST(TradeScript, TradesCarryTheWaitsBeforeThem) {
  const auto parsed = parse_trade_script(
      "wait 1.5   # after the request\n"
      "trade 10.02 300 ARCA\n"
      "trade 10.00 200\n"
      "wait 0.25\n"
      "wait 0.25\n"
      "trade 10.01 4000 FINRA W\r\n"
      "unreported 10.05 100 FINRA\n");
  ASSERT_TRUE(parsed) << parsed.error().message;
  // Waits add up until the next trade takes them: 0.25 + 0.25 s gives 500 ms, and the trade after
  // that starts again from 0. Prices are held in cents, so 10.02 becomes 1002.
  const TradeScript expected{
      {milliseconds(1500), 1002, 300, "ARCA", "", false},
      {milliseconds(0), 1000, 200, "", "", false},
      {milliseconds(500), 1001, 4000, "FINRA", "W", false},
      {milliseconds(0), 1005, 100, "FINRA", "", true},
  };
  EXPECT_EQ(*parsed, expected);
}

TEST(TradeScript, ErrorsNameTheLine) {
  // A trade takes up to two words after its size, an unreported one only one, so the same W is
  // valid in one and an error in the other.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"sell 10.00 100", "line 1: 'sell' is not a step (trade, unreported or wait)"},
      {"trade 10.00 100\ntrade -1 100", "line 2: '-1' is not a price"},
      {"trade 10.00 0", "line 1: '0' is not a size"},
      {"trade 10.00 x", "line 1: 'x' is not a size"},
      {"wait soon", "line 1: 'soon' is not a wait in seconds (0 to 3600)"},
      {"wait 1 2", "line 1: unexpected '2' after the wait"},
      {"trade 10.00 100 ARCA W extra", "line 1: unexpected 'extra' at the end"},
      {"unreported 10.00 100 FINRA W", "line 1: unexpected 'W' at the end"},
  };
  for (const auto& [text, message] : cases) {
    const auto parsed = parse_trade_script(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message, message) << text;
  }
}

}  // namespace
}  // namespace quelmir::sim
