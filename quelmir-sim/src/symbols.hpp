#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "quelmir/ibkr/codec/contract_details.hpp"

namespace quelmir::sim {

// A symbol the sim serves: its contract records (none, one or several) and where its book opens.
struct SymbolInfo {
  std::string_view symbol;
  std::int64_t start_price_cents = 0;
  std::vector<ibkr::codec::ContractDetails> records;
};

// nullptr for a symbol the sim does not know (the gateway answers error 200).
const SymbolInfo* find_symbol(std::string_view symbol);

}  // namespace quelmir::sim
