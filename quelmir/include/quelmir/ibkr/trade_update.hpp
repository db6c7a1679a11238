#pragma once

#include <cstdint>
#include <string>

#include "quelmir/socket_order.hpp"

namespace quelmir {

// One trade print of the time-and-sales tape.
struct TradeUpdate {
  std::string time;  // UTC time of day, "HH:MM:SS"
  double price = 0;
  std::int64_t size = 0;
  std::string exchange;
  // Outside the regular tape: flagged unreported by the broker, or carrying a sale condition
  // that keeps it out of the consolidated last sale (see mapping.hpp). Still a trade on the
  // tape, but not one a buyer or seller took at the market's price of the moment.
  bool off_tape = false;
  // The trade's place on its connection, among the depth rows: not part of what the page gets.
  SocketOrder arrival{};

  friend bool operator==(const TradeUpdate&, const TradeUpdate&) = default;
};

}  // namespace quelmir
