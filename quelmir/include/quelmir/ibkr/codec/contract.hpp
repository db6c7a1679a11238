#pragma once

#include <cstdint>
#include <string>

namespace quelmir::ibkr::codec {

// The contract fields requests carry. Each request sends the subset it needs.
struct Contract {
  std::int32_t con_id = 0;
  std::string symbol;
  std::string sec_type;
  std::string last_trade_date_or_contract_month;
  double strike = 0;  // sent as an empty field when 0, as TWS clients do for stocks
  std::string right;
  std::string multiplier;
  std::string exchange;
  std::string primary_exchange;
  std::string currency;
  std::string local_symbol;
  std::string trading_class;
  bool include_expired = false;
  std::string sec_id_type;
  std::string sec_id;
  std::string issuer_id;

  friend bool operator==(const Contract&, const Contract&) = default;
};

// A US stock routed by SMART: symbol unchanged, STK, SMART, USD, everything else empty or zero.
Contract stock_contract(std::string symbol);

}  // namespace quelmir::ibkr::codec
