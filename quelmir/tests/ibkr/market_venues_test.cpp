#include "quelmir/ibkr/market_venues.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quelmir::ibkr {
namespace {

struct VenuesCase {
  std::string text;
  std::optional<MarketVenues> venues;
};

TEST(MarketVenues, ReadsTheGatewaysLists) {
  const VenuesCase cases[] = {
      {"Exchanges - Depth: NSDQ; ARCA; IEX; Top: BYX; EDGEA; Need additional market data "
       "permissions - Depth: NYSENAT",
       MarketVenues{{"NSDQ", "ARCA", "IEX"}, {"BYX", "EDGEA"}, {"NYSENAT"}}},
      // Commas part the venues as well, and the permissions for the top join those for depth.
      {"Exchanges - Depth: ARCA,BATS; Top: BEX; Need additional market data permissions - "
       "Depth: NASDAQ,IEX; Top: PSX.",
       MarketVenues{{"ARCA", "BATS"}, {"BEX"}, {"NASDAQ", "IEX", "PSX"}}},
      // Empty lists, a venue named twice, a trailing separator.
      {"Exchanges - Depth: ; Top: IEX; IEX; Need additional market data permissions - Depth: ;",
       MarketVenues{{}, {"IEX"}, {}}},
      {"Exchanges - Depth: IEX", MarketVenues{{"IEX"}, {}, {}}},
      // No list at all: another wording, not an account that sees nothing.
      {"Exchanges", std::nullopt},
      {"", std::nullopt},
      {"Exchanges - Depth: ; Top: ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_market_venues(c.text), c.venues);
  }
}

TEST(MarketVenues, DescribesThemForTheLog) {
  EXPECT_EQ(describe(MarketVenues{{"ARCA", "IEX"}, {}, {"NYSENAT"}}),
            "depth ARCA, IEX; top only none; needing permissions NYSENAT");
}

}  // namespace
}  // namespace quelmir::ibkr
