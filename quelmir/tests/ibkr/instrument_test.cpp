/*
 * Pins how a stock symbol or a futures record becomes an Instrument, and how the number of price
 * decimals follows from the smallest tick, all by direct calls without a gateway.
 */
#include "quelmir/ibkr/instrument.hpp"

#include <gtest/gtest.h>

namespace quelmir::ibkr {
namespace {

// The count is the digits needed to write the tick exactly, at most 8: 0.015625 needs 6, while
// 1e-9 would need 9 and gets 8. A tick of 0 says nothing about precision and gets 8 too.
TEST(PriceDecimals, AsManyDigitsAsTheTickNeeds) {
  const struct {
    double min_tick;
    int decimals;
  } cases[] = {
      {0.25, 2},   {0.01, 2},     {1, 0},         {5, 0},    {0.5, 1},        {0.005, 3},
      {0.0001, 4}, {0.015625, 6}, {0.0078125, 7}, {1e-9, 8}, {0.00390625, 8}, {0, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.min_tick);
    EXPECT_EQ(price_decimals_for(c.min_tick), c.decimals);
  }
}

TEST(Instrument, AStockIsItsSymbolThroughSmart) {
  const auto stock = stock_instrument("AAPL");
  EXPECT_EQ(stock.name, "AAPL");
  EXPECT_EQ(stock.contract, codec::stock_contract("AAPL"));
  EXPECT_TRUE(stock.smart_depth);
  EXPECT_EQ(stock.volume_unit, 100);
  EXPECT_EQ(stock.price_decimals, 4);
  EXPECT_EQ(stock.contract_month, "");
}

TEST(Instrument, AFutureIsTheMonthTheRecordNames) {
  codec::ContractDetails record;
  record.con_id = 495512563;
  record.symbol = "ES";
  record.sec_type = "FUT";
  // Here the date comes with a zone. The contract expected below has the bare "20270319", so it
  // must be built from last_trade_date.
  record.last_trade_date_or_contract_month = "20270319 US/Central";
  record.last_trade_date = "20270319";
  record.exchange = "CME";
  record.currency = "USD";
  record.local_symbol = "ESH7";
  record.market_name = "ES";
  record.trading_class = "ES";
  record.min_tick = 0.25;
  record.multiplier = "50";
  record.long_name = "E-mini S&P 500";
  record.contract_month = "202703";
  const auto future = future_instrument(record);

  codec::Contract contract;
  contract.con_id = 495512563;
  contract.symbol = "ES";
  contract.sec_type = "FUT";
  contract.last_trade_date_or_contract_month = "20270319";
  contract.multiplier = "50";
  contract.exchange = "CME";
  contract.currency = "USD";
  contract.local_symbol = "ESH7";
  contract.trading_class = "ES";
  // Unlike a stock, a future has no smart depth and a volume unit of 1, not 100; its tick of 0.25
  // gives 2 decimals.
  EXPECT_EQ(future, (Instrument{"ESH7", contract, false, 1, 2, "202703"}));
}

}  // namespace
}  // namespace quelmir::ibkr
