#pragma once

// Broker records into the system's own: depth rows into DepthUpdate, trade ticks into
// TradeUpdate. Pure functions, so every mapping rule can be checked without a gateway.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quelmir/book/orderstack.hpp"
#include "quelmir/ibkr/codec/messages.hpp"
#include "quelmir/ibkr/trade_update.hpp"

namespace quelmir::ibkr {

// A broker size (a decimal) in whole shares: truncated toward zero, saturated at the 64-bit
// limits; NaN or one of IB's unset sentinels gives 0.
std::int64_t whole_shares(double size);

// Broker operation 0 Insert, 2 Delete, anything else Update.
DepthOperation depth_operation(std::int32_t operation);
// Broker side 1 Bid, anything else Ask.
BookSide book_side(std::int32_t side);

// Why the broker cannot have meant a depth row, or nothing when it can: an operation other
// than 0, 1 or 2 (insert, update, delete), a side other than 0 or 1 (ask, bid), a size below 0
// whole shares. Such a row is skipped, not applied.
std::optional<std::string> depth_row_fault(std::int32_t operation, std::int32_t side, double size);

DepthUpdate to_depth_update(const codec::MarketDepth& row);  // no market maker
DepthUpdate to_depth_update(codec::MarketDepthL2&& row);
// What the book gets when the gateway resets its depth data: both sides emptied.
DepthUpdate depth_reset();

// Seconds since the Unix epoch as a UTC time of day, "HH:MM:SS" (no time zone involved).
std::string utc_time_of_day(std::int64_t epoch_seconds);

// Why the broker cannot have meant a trade, or nothing when it can: a size that is not at
// least one whole share, a price that is not finite.
std::optional<std::string> trade_fault(double price, double size);

// Whether a trade tick lies outside the regular tape: flagged unreported (bit 1 of its mask),
// or a sale condition keeps it out of the consolidated last sale.
bool outside_regular_tape(std::int32_t mask, std::string_view special_conditions);

TradeUpdate to_trade_update(codec::TickByTickTrade&& tick);

}  // namespace quelmir::ibkr
