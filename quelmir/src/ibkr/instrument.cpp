#include "quelmir/ibkr/instrument.hpp"

#include <cmath>
#include <utility>

namespace quelmir::ibkr {

namespace {

constexpr int kMostPriceDecimals = 8;

}  // namespace

Instrument stock_instrument(std::string symbol) {
  auto contract = codec::stock_contract(symbol);
  Instrument instrument;
  instrument.name = std::move(symbol);
  instrument.contract = std::move(contract);
  return instrument;
}

Instrument future_instrument(const codec::ContractDetails& record) {
  codec::Contract contract;
  contract.con_id = record.con_id;
  contract.symbol = record.symbol;
  contract.sec_type = record.sec_type;
  // The date alone, as the broker's own clients keep it: the time zone after it is the record's
  // remark, not part of the contract's name.
  const auto& expiry = record.last_trade_date_or_contract_month;
  contract.last_trade_date_or_contract_month = expiry.substr(0, expiry.find(' '));
  contract.multiplier = record.multiplier;
  contract.exchange = record.exchange;
  contract.currency = record.currency;
  contract.local_symbol = record.local_symbol;
  contract.trading_class = record.trading_class;
  return Instrument{record.local_symbol,   std::move(contract),
                    /*smart_depth=*/false,
                    /*volume_unit=*/1,     price_decimals_for(record.min_tick),
                    record.contract_month};
}

int price_decimals_for(double min_tick) {
  if (!std::isfinite(min_tick) || min_tick <= 0) return kMostPriceDecimals;
  double scaled = min_tick;
  for (int digits = 0; digits < kMostPriceDecimals; ++digits) {
    // A tick read from text is off its decimal value by far less than this.
    if (std::abs(scaled - std::round(scaled)) < 1e-9 * std::max(1.0, scaled)) return digits;
    scaled *= 10;
  }
  return kMostPriceDecimals;
}

}  // namespace quelmir::ibkr
