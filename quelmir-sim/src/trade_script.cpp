/*
 * Reads a hand-written trade list from text. for_each_line hands each line to a lambda that takes
 * words off its front, then adds to the pending wait, appends a trade or returns an error. One bad
 * line fails the whole parse, so a caller gets a complete script or an error.
 */
#include "trade_script.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "line_parsing.hpp"

namespace quelmir::sim {

using line_parsing::next_word;
using line_parsing::parse_number;

Result<TradeScript> parse_trade_script(std::string_view text) {
  TradeScript script;
  // Waits add up until the trade they come before.
  std::chrono::milliseconds waited{0};
  auto parsed = line_parsing::for_each_line(text, [&](std::string_view line, int number) {
    const auto fail = [number](std::string message) {
      return Result<void>(Error{fmt::format("line {}: {}", number, message)});
    };
    std::string_view rest = line;
    const auto kind = next_word(rest);
    if (kind == "wait") {
      const auto word = next_word(rest);
      double seconds = 0;
      // Written as !(seconds >= 0) so that NaN, which fails every ordered comparison, is refused
      // too.
      if (!parse_number(word, seconds) || !(seconds >= 0) || seconds > 3600) {
        return fail(fmt::format("'{}' is not a wait in seconds (0 to 3600)", word));
      }
      if (!rest.empty()) return fail(fmt::format("unexpected '{}' after the wait", rest));
      waited += std::chrono::milliseconds(std::llround(seconds * 1000));
      return Result<void>();
    }
    if (kind != "trade" && kind != "unreported") {
      return fail(fmt::format("'{}' is not a step (trade, unreported or wait)", kind));
    }
    ScriptedTrade trade;
    // Takes the sum and resets it: wait 1, wait 0.5 and then two trades give the first 1500 ms and
    // the second 0.
    trade.after = std::exchange(waited, std::chrono::milliseconds{0});
    trade.unreported = kind == "unreported";
    const auto price = next_word(rest);
    double dollars = 0;
    if (!parse_number(price, dollars) || !(dollars > 0)) {
      return fail(fmt::format("'{}' is not a price", price));
    }
    // Rounded, not cut: 0.29 * 100 comes out just under 29 as a double and would lose a cent.
    trade.price_cents = std::llround(dollars * 100);
    const auto size = next_word(rest);
    if (!parse_number(size, trade.size) || trade.size <= 0) {
      return fail(fmt::format("'{}' is not a size", size));
    }
    trade.exchange = std::string(next_word(rest));
    // An unreported line has no conditions, so a word after its exchange is refused below.
    if (!trade.unreported) trade.conditions = std::string(next_word(rest));
    if (!rest.empty()) return fail(fmt::format("unexpected '{}' at the end", rest));
    script.push_back(std::move(trade));
    return Result<void>();
  });
  if (!parsed) return parsed.error();
  return script;
}

Result<TradeScript> load_trade_script(const std::string& path) {
  return line_parsing::load_entries(path, "trade script", parse_trade_script);
}

}  // namespace quelmir::sim
