/*
 * Builds a US dollar stock contract for SMART; fields not set here keep their defaults.
 */
#include "quelmir/ibkr/codec/contract.hpp"

#include <utility>

namespace quelmir::ibkr::codec {

Contract stock_contract(std::string symbol) {
  Contract contract;
  contract.symbol = std::move(symbol);
  contract.sec_type = "STK";
  contract.exchange = "SMART";
  contract.currency = "USD";
  return contract;
}

}  // namespace quelmir::ibkr::codec
