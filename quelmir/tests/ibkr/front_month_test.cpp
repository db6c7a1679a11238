#include "quelmir/ibkr/front_month.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelmir::ibkr {
namespace {

using namespace std::chrono;

codec::ContractDetails month(std::string local_symbol, std::string last_trade,
                             std::string trading_class = "ES", std::string last_trade_date = "") {
  codec::ContractDetails record;
  record.symbol = "ES";
  record.sec_type = "FUT";
  record.local_symbol = std::move(local_symbol);
  record.last_trade_date_or_contract_month = std::move(last_trade);
  record.last_trade_date = std::move(last_trade_date);
  record.trading_class = std::move(trading_class);
  return record;
}

TEST(LastTradeDate, ReadsTheDateWhereverTheGatewayPutsIt) {
  EXPECT_EQ(last_trade_date(month("ESH7", "20270319")), 2027y / March / 19d);
  EXPECT_EQ(last_trade_date(month("ESH7", "20270319 US/Central")), 2027y / March / 19d);
  // The separate field wins where the gateway sends it.
  EXPECT_EQ(last_trade_date(month("ESH7", "20270319", "ES", "20270318")), 2027y / March / 18d);
  EXPECT_EQ(last_trade_date(month("ESH7", "202703")), std::nullopt);
  EXPECT_EQ(last_trade_date(month("ESH7", "20270231")), std::nullopt);
  EXPECT_EQ(last_trade_date(month("ESH7", "")), std::nullopt);
}

// Answered out of order, as the gateway may: the nearest month that still trades, by date.
TEST(PickFrontMonth, OnAndAroundTheLastTradeDate) {
  const std::vector<codec::ContractDetails> months = {
      month("ESU7", "20270917"), month("ESH7", "20270319 US/Central"), month("ESZ6", "20261218"),
      month("ESM7", "20270618")};
  const struct {
    year_month_day today;
    std::optional<std::size_t> picked;
  } cases[] = {
      {2026y / December / 1d, 2},   {2026y / December / 17d, 2},  // the day before
      {2026y / December / 18d, 2},  // its last day still trades that morning
      {2026y / December / 19d, 1},  // the day after: the next month
      {2027y / March / 19d, 1},     {2027y / March / 20d, 3},
      {2027y / September / 17d, 0}, {2027y / September / 18d, std::nullopt},  // every month past
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.today.year()) << "-"
                                    << static_cast<unsigned>(c.today.month()) << "-"
                                    << static_cast<unsigned>(c.today.day()));
    EXPECT_EQ(pick_front_month(months, "ES", c.today), c.picked);
  }
}

TEST(PickFrontMonth, OfOneDateTheRootsOwnTradingClassWins) {
  const std::vector<codec::ContractDetails> months = {
      month("EWH7", "20270319", "EW"), month("ESH7", "20270319", "ES"),
      month("EXH7", "20270319", "EX"), month("ESM7", "20270618", "ES")};
  EXPECT_EQ(pick_front_month(months, "ES", 2027y / January / 4d), 1u);
  // Without one of its own class, the first of that date.
  EXPECT_EQ(pick_front_month(months, "XX", 2027y / January / 4d), 0u);
}

TEST(PickFrontMonth, RecordsWithoutADateAreNotFollowed) {
  EXPECT_EQ(pick_front_month({month("ESH7", "202703")}, "ES", 2027y / January / 4d), std::nullopt);
  EXPECT_EQ(pick_front_month({}, "ES", 2027y / January / 4d), std::nullopt);
}

}  // namespace
}  // namespace quelmir::ibkr
