#pragma once

#include <optional>
#include <string_view>

#include "quelmir/ibkr/codec/messages.hpp"

namespace quelmir::sim {

// The tick-by-tick type a request names, as the wire spells it; none for a name it has not.
inline std::optional<ibkr::codec::TickByTickType> tick_type_of(std::string_view name) {
  using ibkr::codec::TickByTickType;
  if (name == "Last") return TickByTickType::last;
  if (name == "AllLast") return TickByTickType::all_last;
  if (name == "BidAsk") return TickByTickType::bid_ask;
  if (name == "MidPoint") return TickByTickType::mid_point;
  return std::nullopt;
}

}  // namespace quelmir::sim
