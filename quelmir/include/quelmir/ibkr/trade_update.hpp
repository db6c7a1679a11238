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
  // The tick's own time, whole seconds since the Unix epoch: `time` without its date, which a
  // time zone's daylight-saving rule needs.
  std::int64_t unix_time = 0;
  // When the viewer took the trade off its connection, in milliseconds since the Unix epoch on
  // the viewer's clock: the broker's times are whole seconds, and the order of the trades within
  // one second is only in their arrival.
  std::int64_t arrived_ms = 0;

  friend bool operator==(const TradeUpdate&, const TradeUpdate&) = default;
};

}  // namespace quelmir
