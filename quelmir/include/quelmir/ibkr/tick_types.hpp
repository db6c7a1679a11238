#pragma once

// The broker's top-of-book tick types the quote line reads, live and delayed.

#include <cstdint>

namespace quelmir::tick_type {

inline constexpr std::int32_t last = 4;
inline constexpr std::int32_t last_size = 5;
inline constexpr std::int32_t high = 6;
inline constexpr std::int32_t low = 7;
inline constexpr std::int32_t volume = 8;
inline constexpr std::int32_t prior_close = 9;
inline constexpr std::int32_t open = 14;
// "price;size;ms-epoch;total volume;VWAP;single-trade flag" (generic tick 233).
inline constexpr std::int32_t rt_volume = 48;
// -1 not known, 0 trading, 1 halted, 2 paused for volatility.
inline constexpr std::int32_t halted = 49;

inline constexpr std::int32_t delayed_last = 68;
inline constexpr std::int32_t delayed_last_size = 71;
inline constexpr std::int32_t delayed_high = 72;
inline constexpr std::int32_t delayed_low = 73;
inline constexpr std::int32_t delayed_volume = 74;
inline constexpr std::int32_t delayed_prior_close = 75;
inline constexpr std::int32_t delayed_open = 76;
inline constexpr std::int32_t delayed_halted = 90;

// The generic tick list of the quote request: RT_VOLUME.
inline constexpr const char* kQuoteGenericTicks = "233";

}  // namespace quelmir::tick_type
