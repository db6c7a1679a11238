#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "book_walk.hpp"
#include "quelmir/result.hpp"

namespace quelmir::sim {

// One depth row of a stream written out by hand.
struct ScriptedRow {
  Side side = Side::bid;
  int position = 0;
  Operation operation = Operation::insert;
  std::int64_t price_cents = 0;
  std::int64_t size = 0;
  std::string exchange;

  DepthChange change() const { return {position, operation, side, {price_cents, size, exchange}}; }
  friend bool operator==(const ScriptedRow&, const ScriptedRow&) = default;
};

using DepthScript = std::vector<ScriptedRow>;

// One row per line, '#' starts a comment; prices in dollars to the cent:
//   bid|ask POSITION insert|update PRICE SIZE [EXCHANGE] · bid|ask POSITION delete
// Errors name the line: "line 2: unknown operation 'move'".
Result<DepthScript> parse_depth_script(std::string_view text);
Result<DepthScript> load_depth_script(const std::string& path);

}  // namespace quelmir::sim
