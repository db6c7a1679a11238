#pragma once

// Which of a future's months the viewer follows when the name gives none: the one whose last
// trade date is nearest and not past. On its last trade date a contract still trades (that
// morning), so it still counts.

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "quelmir/ibkr/codec/contract_details.hpp"

namespace quelmir::ibkr {

// The record's last trade date: lastTradeDate where the gateway sends it, else the date that
// leads lastTradeDateOrContractMonth ("20270319 US/Central"); none for a bare month.
std::optional<std::chrono::year_month_day> last_trade_date(const codec::ContractDetails& record);

// The index of the record to follow, among those that trade on `today` (a UTC date) or later;
// of several with that date, the one whose trading class is `root`. None when all are past.
std::optional<std::size_t> pick_front_month(const std::vector<codec::ContractDetails>& records,
                                            std::string_view root,
                                            std::chrono::year_month_day today);

}  // namespace quelmir::ibkr
