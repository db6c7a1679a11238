#pragma once

// What a feed follows once its name is looked up: a stock by its symbol, or one month of a
// future by the contract the broker gave for it. Every request of the feed names this contract.

#include <cstdint>
#include <string>

#include "quelmir/ibkr/codec/contract.hpp"
#include "quelmir/ibkr/codec/contract_details.hpp"

namespace quelmir::ibkr {

struct Instrument {
  // What logs, the title and the status call it: "AAPL", or the local symbol "ESH7".
  std::string name;
  codec::Contract contract;
  // A stock's depth comes from every venue through SMART; the broker refuses SMART depth for a
  // future (10092), whose depth comes from its exchange alone.
  bool smart_depth = true;
  // What one unit of the broker's day volume counts: a US stock's comes in round lots of 100
  // shares, a future's in contracts.
  std::int64_t volume_unit = 100;
  // The digits a price needs: a stock's as the viewer always showed them, a future's as its
  // tick size needs.
  int price_decimals = 4;
  // A future's month ("202703"); empty for a stock.
  std::string contract_month;

  friend bool operator==(const Instrument&, const Instrument&) = default;
};

Instrument stock_instrument(std::string symbol);

// The month the record describes, named as the record names it.
Instrument future_instrument(const codec::ContractDetails& record);

// The fewest digits after the point that write every multiple of `min_tick` (0.25 -> 2,
// 0.015625 -> 6), at most 8.
int price_decimals_for(double min_tick);

}  // namespace quelmir::ibkr
