#pragma once

// Traders name a future with a leading slash: "/ES" (the front month), "/ESH7" (the broker's
// local symbol), "/ESH27" (the same with the decade) or "/ES 202703" (root and month). Without
// the slash the text is a stock's symbol, as it always was.

#include <string>
#include <string_view>
#include <variant>

#include "quelmir/result.hpp"

namespace quelmir::ibkr {

struct StockName {
  std::string symbol;

  friend bool operator==(const StockName&, const StockName&) = default;
};

// At most one of `month` and `local_symbol` is set; neither asks for every live month.
struct FutureName {
  std::string root;          // "ES"
  std::string month;         // "202703"
  std::string local_symbol;  // "ESH7"

  friend bool operator==(const FutureName&, const FutureName&) = default;
};

using InstrumentName = std::variant<StockName, FutureName>;

// Reads normalised text (trimmed, upper case). A slash that names no future gives an error
// whose message the status line can show as it is.
Result<InstrumentName> parse_instrument_name(std::string_view text);

}  // namespace quelmir::ibkr
