#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "book_walk.hpp"
#include "futures.hpp"
#include "quelmir/ibkr/codec/contract.hpp"
#include "quelmir/ibkr/codec/contract_details.hpp"

namespace quelmir::sim {

// What a market data request's contract names: one of the sim's stocks, or one month of one of
// its futures, each month a market of its own.
struct Instrument {
  std::string name;  // of its market: the stock's symbol, the future's local symbol ("ESH7")
  std::int64_t start_price_cents = 0;
  Grid grid;
  bool future = false;
  std::optional<ibkr::codec::ContractDetails> record;  // the first a stock has, the future's own
};

// nullopt where the gateway answers 200: a symbol the sim does not know, or a future that names
// no listed month, or more than one.
std::optional<Instrument> instrument_named(const ibkr::codec::Contract& contract, Date today);

}  // namespace quelmir::sim
