#pragma once

// The broker's error and notice codes the client acts on, each in one place. What the gateway
// sends beside a code is its own text, shown as it came.

#include <array>
#include <cstdint>

namespace quelmir::ibkr::broker_code {

// The request names no instrument the broker knows.
inline constexpr std::int32_t no_security_definition = 200;
// Too many depth requests open at once for the account.
inline constexpr std::int32_t too_many_depth_requests = 309;
// The gateway halted a depth stream: its rows are gone; ask again later.
inline constexpr std::int32_t depth_halted = 316;
// The gateway reset its depth data: the book starts over, the stream goes on.
inline constexpr std::int32_t depth_reset = 317;
// Another client holds the client ID.
inline constexpr std::int32_t client_id_in_use = 326;
// No market data permission for the instrument.
inline constexpr std::int32_t no_market_data_permission = 354;
// The gateway lost its link to IB's servers: no data flows until one of the next two.
inline constexpr std::int32_t servers_unreachable = 1100;
// The link is back and every subscription was forgotten: each must be asked for again.
inline constexpr std::int32_t servers_back_data_lost = 1101;
// The link is back and the subscriptions resume.
inline constexpr std::int32_t servers_back_data_kept = 1102;
// The warning band: the request stays live.
inline constexpr std::int32_t first_notice = 2100;
inline constexpr std::int32_t last_notice = 2199;
// The venues the account sees the instrument on, with depth or top of book only, and those it
// lacks permissions for: sent on each depth request.
inline constexpr std::int32_t market_data_venues = 2152;
// A data farm's connection broke, and came back (market data, historical data, security
// definitions).
inline constexpr std::int32_t market_data_farm_broken = 2103;
inline constexpr std::int32_t market_data_farm_ok = 2104;
inline constexpr std::int32_t historical_data_farm_broken = 2105;
inline constexpr std::int32_t historical_data_farm_ok = 2106;
inline constexpr std::int32_t security_definition_farm_broken = 2157;
inline constexpr std::int32_t security_definition_farm_ok = 2158;
// Market data permission advisories the gateway sends while the data keeps coming.
inline constexpr std::array<std::int32_t, 4> permission_advisories = {10089, 10090, 10091, 10167};
// Live top of book needs a subscription the account lacks; delayed figures may be asked for.
inline constexpr std::int32_t live_quotes_need_subscription = 10089;
// No live subscription: the gateway goes on with delayed figures.
inline constexpr std::int32_t delayed_quotes_follow = 10167;
// Delayed figures are not enabled for the account either: the quote line is over.
inline constexpr std::int32_t delayed_quotes_not_enabled = 10168;
// The instrument has no deep book.
inline constexpr std::int32_t no_deep_book = 10092;
// The account may not have tick-by-tick data for the instrument.
inline constexpr std::int32_t tick_by_tick_refused = 10189;
// Too many tick-by-tick requests open at once for the account.
inline constexpr std::int32_t too_many_tick_by_tick_requests = 10190;
// Another session holds the account's live data: data pauses, the session and requests stay.
inline constexpr std::int32_t competing_live_session = 10197;

}  // namespace quelmir::ibkr::broker_code
