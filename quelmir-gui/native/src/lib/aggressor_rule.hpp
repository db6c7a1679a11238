#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quelmir::app {

enum class TradeSide { buy, sell };

// "buy" or "sell", as the trade payload names the side.
std::string_view side_name(TradeSide side);

// Who took a trade. No side: the print lies outside the regular tape, or nothing was known to
// decide by. Not certain: the book's touch could not be trusted and the tick rule decided.
struct Aggression {
  std::optional<TradeSide> side;
  bool certain = false;

  friend bool operator==(const Aggression&, const Aggression&) = default;
};

// The book's best prices as a trade arrives, and whether the feed was live then.
struct Touch {
  std::optional<double> bid;
  std::optional<double> ask;
  bool live = false;
};

// Decides each trade's aggressor against the touch of the moment: at or through the ask a
// buy, at or through the bid a sell; inside the spread its upper 30 % buys and its lower 30 %
// sells, and the middle goes by the tick rule (a higher price than the last trade's buys, a
// lower one sells, an equal one takes the last trade's side). Without a two-sided live touch
// the tick rule decides alone, and says so. Keeps the last trade's price and side for the tick
// rule, so one rule serves one stream of trades, in order.
class AggressorRule {
 public:
  Aggression classify(double price, bool off_tape, const Touch& touch);

 private:
  std::optional<TradeSide> by_tick(double price) const;

  std::optional<double> last_price_;
  std::optional<TradeSide> last_side_;
};

// The tape's order flow since the trader's connect: the rule's memory of the last trade and
// the shares bought minus shares sold. It outlives a reconnect that the viewer makes on its own
// (a gateway restart): the trader's connect starts it afresh.
struct TapeFlow {
  AggressorRule rule;
  std::int64_t delta = 0;

  // Classifies one trade and counts it in the delta.
  Aggression take(double price, std::int64_t size, bool off_tape, const Touch& touch);
};

}  // namespace quelmir::app
