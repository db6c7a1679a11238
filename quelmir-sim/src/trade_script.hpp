#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quelmir/result.hpp"

namespace quelmir::sim {

// One trade of a stream written out by hand, and how long after the one before it (or after the
// request, for the first) it goes out.
struct ScriptedTrade {
  std::chrono::milliseconds after{0};
  std::int64_t price_cents = 0;
  std::int64_t size = 0;
  std::string exchange;
  std::string conditions;   // the print's special conditions, as the tape codes them
  bool unreported = false;  // IB's "unreported" flag

  friend bool operator==(const ScriptedTrade&, const ScriptedTrade&) = default;
};

using TradeScript = std::vector<ScriptedTrade>;

// One step per line, '#' starts a comment; prices in dollars to the cent:
//   trade PRICE SIZE [EXCHANGE [CONDITIONS]] · unreported PRICE SIZE [EXCHANGE] ·
//   wait SECONDS   (before the next trade)
// Errors name the line: "line 2: 'x' is not a size".
Result<TradeScript> parse_trade_script(std::string_view text);
Result<TradeScript> load_trade_script(const std::string& path);

}  // namespace quelmir::sim
