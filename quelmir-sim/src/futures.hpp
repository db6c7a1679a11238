#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quelmir/ibkr/codec/contract.hpp"
#include "quelmir/ibkr/codec/contract_details.hpp"

namespace quelmir::sim {

using Date = std::chrono::year_month_day;

// One future the sim lists, by its root: where it trades, its price step and size, and which
// months it lists.
struct FutureRoot {
  std::string_view symbol;
  std::string_view exchange;
  std::string_view long_name;
  std::string_view multiplier;
  std::string_view time_zone;
  std::int64_t tick_cents = 1;
  std::int64_t start_price_cents = 0;
  bool quarterly = false;  // March, June, September and December only
  int live_months = 0;     // how many months are listed at once
  std::int32_t con_id_base = 0;
};

const FutureRoot* find_future_root(std::string_view symbol);

// The last day the root's contract of `month` trades.
Date last_trade_date(const FutureRoot& root, std::chrono::year_month month);

// The root's listed months on `today`: those whose last trade date is today or later, nearest
// first, one record each.
std::vector<ibkr::codec::ContractDetails> listed_months(const FutureRoot& root, Date today);

// The records a request for a future names: its root at the root's exchange, narrowed by the
// month (YYYYMM or YYYYMMDD), the local symbol, the conId, the multiplier or the trading class
// where it gives them. None for a root the sim does not list, another exchange, or a month that
// is not listed.
std::vector<ibkr::codec::ContractDetails> futures_named(const ibkr::codec::Contract& asked,
                                                        Date today);

// "20270103" as a date; nullopt for anything else.
std::optional<Date> parse_date(std::string_view yyyymmdd);
Date utc_date(std::chrono::system_clock::time_point wall);

}  // namespace quelmir::sim
