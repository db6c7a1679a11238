#pragma once

#include <cstdint>
#include <string>

namespace quelmir {

// One trade print of the time-and-sales tape.
struct TradeUpdate {
  std::string time;  // UTC time of day, "HH:MM:SS"
  double price = 0;
  std::int64_t size = 0;
  std::string exchange;

  friend bool operator==(const TradeUpdate&, const TradeUpdate&) = default;
};

}  // namespace quelmir
