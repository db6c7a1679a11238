#include "depth_script.hpp"

#include <fmt/format.h>

#include <cmath>

#include "line_parsing.hpp"

namespace quelmir::sim {

namespace {

using line_parsing::next_word;
using line_parsing::parse_number;

Result<ScriptedRow> parse_line(std::string_view line, int number) {
  const auto fail = [number](std::string message) {
    return Error{fmt::format("line {}: {}", number, message)};
  };
  ScriptedRow row;
  std::string_view rest = line;
  const auto side = next_word(rest);
  if (side == "bid") {
    row.side = Side::bid;
  } else if (side == "ask") {
    row.side = Side::ask;
  } else {
    return fail(fmt::format("'{}' is not a side (bid or ask)", side));
  }
  const auto position = next_word(rest);
  if (!parse_number(position, row.position) || row.position < 0) {
    return fail(fmt::format("'{}' is not a row position", position));
  }
  const auto operation = next_word(rest);
  if (operation == "delete") {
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

Result<DepthScript> parse_depth_script(std::string_view text) {
  return line_parsing::parse_entries<ScriptedRow>(text, parse_line);
}

Result<DepthScript> load_depth_script(const std::string& path) {
  return line_parsing::load_entries(path, "depth script", parse_depth_script);
}

}  // namespace quelmir::sim
