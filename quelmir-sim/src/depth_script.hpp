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

// Whether the broker can have meant a row: an operation and a side the wire defines, a size
// not below 0. A scripted row that is not goes out all the same but builds no list, so that a
// script can show what a receiver does with a row the broker's own book never held.
bool broker_can_mean(const DepthChange& change);

// One row per line, '#' starts a comment; prices in dollars to the cent:
//   bid|ask POSITION insert|update PRICE SIZE [EXCHANGE] · bid|ask POSITION delete ·
//   wire SIDE POSITION OPERATION PRICE SIZE [EXCHANGE]   (side and operation as the wire codes
//   them, unchecked: "wire 1 0 7 10.05 100" is a bid with operation 7)
// Errors name the line: "line 2: unknown operation 'move'".
Result<DepthScript> parse_depth_script(std::string_view text);
Result<DepthScript> load_depth_script(const std::string& path);

}  // namespace quelmir::sim
