/*
 * Turns a hand-written depth script into rows, one line at a time. The first word picks the path:
 * a side name leads through checks of each later word, while "wire" hands the rest to a parser
 * that asks only for numbers, so odd codes get through. Both eat words off the front of one view
 * and refuse leftovers. The first bad line ends the parse with no rows.
 */
#include "depth_script.hpp"

#include <fmt/format.h>

#include <cmath>

#include "line_parsing.hpp"

namespace quelmir::sim {

namespace {

using line_parsing::next_word;
using line_parsing::parse_number;

Result<ScriptedRow> parse_wire_line(std::string_view rest, int number) {
  const auto fail = [number](std::string message) {
    return Error{fmt::format("line {}: {}", number, message)};
  };
  ScriptedRow row;
  int side = 0;
  int operation = 0;
  double dollars = 0;
  // Braces read the words from left to right, an order that function arguments would not
  // guarantee. A missing word comes out empty, fails parse_number and gets the usage error below.
  const auto words = {next_word(rest), next_word(rest), next_word(rest), next_word(rest),
                      next_word(rest)};
  auto word = words.begin();
  if (!parse_number(*word++, side) || !parse_number(*word++, row.position) ||
      !parse_number(*word++, operation) || !parse_number(*word++, dollars) ||
      !parse_number(*word++, row.size)) {
    return fail("a wire row is SIDE POSITION OPERATION PRICE SIZE [EXCHANGE], in numbers");
  }
  row.side = static_cast<Side>(side);
  row.operation = static_cast<Operation>(operation);
  // Rounded, since a product can land just under the whole cent: 1.15 * 100 comes to
  // 114.99999999999999, which a plain cast would cut to 114.
  row.price_cents = std::llround(dollars * 100);
  row.exchange = std::string(next_word(rest));
  if (!rest.empty()) return fail(fmt::format("unexpected '{}' after the exchange", rest));
  return row;
}

Result<ScriptedRow> parse_line(std::string_view line, int number) {
  const auto fail = [number](std::string message) {
    return Error{fmt::format("line {}: {}", number, message)};
  };
  ScriptedRow row;
  std::string_view rest = line;
  const auto side = next_word(rest);
  if (side == "wire") return parse_wire_line(rest, number);
  if (side == "bid") {
    row.side = Side::bid;
  } else if (side == "ask") {
    row.side = Side::ask;
  } else {
    return fail(fmt::format("'{}' is not a side (bid or ask) or 'wire'", side));
  }
  const auto position = next_word(rest);
  if (!parse_number(position, row.position) || row.position < 0) {
    return fail(fmt::format("'{}' is not a row position", position));
  }
  const auto operation = next_word(rest);
  if (operation == "delete") {
    // A delete carries no price or size, so both stay 0 and the exchange stays empty.
    row.operation = Operation::remove;
    if (!rest.empty()) return fail(fmt::format("unexpected '{}' after 'delete'", rest));
    return row;
  }
  if (operation == "insert") {
    row.operation = Operation::insert;
  } else if (operation == "update") {
    row.operation = Operation::update;
  } else {
    return fail(fmt::format("unknown operation '{}' (insert, update or delete)", operation));
  }
  const auto price = next_word(rest);
  double dollars = 0;
  // Written as a negation so that "nan", which from_chars reads as a number, is refused too.
  if (!parse_number(price, dollars) || !(dollars > 0)) {
    return fail(fmt::format("'{}' is not a price", price));
  }
  row.price_cents = std::llround(dollars * 100);
  const auto size = next_word(rest);
  if (!parse_number(size, row.size) || row.size < 0) {
    return fail(fmt::format("'{}' is not a size", size));
  }
  row.exchange = std::string(next_word(rest));
  if (!rest.empty()) return fail(fmt::format("unexpected '{}' after the exchange", rest));
  return row;
}

}  // namespace

bool broker_can_mean(const DepthChange& change) {
  // Compared as integers, since a wire row can hold a code that no enumerator has: operation 7
  // fails here. The position is not judged.
  const auto operation = static_cast<int>(change.operation);
  const auto side = static_cast<int>(change.side);
  return operation >= 0 && operation <= 2 && (side == 0 || side == 1) && change.row.size >= 0;
}

Result<DepthScript> parse_depth_script(std::string_view text) {
  return line_parsing::parse_entries<ScriptedRow>(text, parse_line);
}

Result<DepthScript> load_depth_script(const std::string& path) {
  return line_parsing::load_entries(path, "depth script", parse_depth_script);
}

}  // namespace quelmir::sim
