#pragma once

// The venues the account sees an instrument on, as the gateway lists them in its notice 2152
// when depth is asked for: which give depth, which only the top of book, and which would need
// market data permissions the account lacks.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelmir::ibkr {

struct MarketVenues {
  std::vector<std::string> depth;
  std::vector<std::string> top;  // top of book only
  std::vector<std::string> need_permissions;

  friend bool operator==(const MarketVenues&, const MarketVenues&) = default;
};

// Reads the notice's text ("Exchanges - Depth: IEX; Top: BYX; Need additional market data
// permissions - Depth: ARCA,NYSE"). Venues may be parted by ';' or ','; a venue named twice in
// one list is kept once; the permissions wanted for depth and for the top of book make one list.
// Nothing when the text lists no venue at all, so that an unforeseen wording is not taken for
// an account that sees nothing.
std::optional<MarketVenues> parse_market_venues(std::string_view text);

// "depth ARCA, NYSE; top only IEX; needing permissions none", for the log.
std::string describe(const MarketVenues& venues);

}  // namespace quelmir::ibkr
