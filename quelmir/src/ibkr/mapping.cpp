#include "quelmir/ibkr/mapping.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <utility>

#include "quelmir/ibkr/codec/unset_size.hpp"

namespace quelmir::ibkr {

std::int64_t whole_shares(double size) {
  using Limits = std::numeric_limits<std::int64_t>;
  if (std::isnan(size) || codec::is_unset_size(size)) return 0;
  // 2^63 is exact as a double; the cast is defined only below it.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (size >= kTwoTo63) return Limits::max();
  if (size <= -kTwoTo63) return Limits::min();
  return static_cast<std::int64_t>(std::trunc(size));
}

DepthOperation depth_operation(std::int32_t operation) {
  switch (operation) {
    case 0:
      return DepthOperation::Insert;
    case 2:
      return DepthOperation::Delete;
    default:
      return DepthOperation::Update;
  }
}

BookSide book_side(std::int32_t side) {
  return side == 1 ? BookSide::Bid : BookSide::Ask;
}

std::optional<std::string> depth_row_fault(std::int32_t operation, std::int32_t side, double size) {
  if (operation < 0 || operation > 2) return fmt::format("operation {}", operation);
  if (side != 0 && side != 1) return fmt::format("side {}", side);
  if (whole_shares(size) < 0) return fmt::format("size {}", size);
  return std::nullopt;
}

DepthUpdate to_depth_update(const codec::MarketDepth& row) {
  return DepthUpdate{row.position, depth_operation(row.operation), book_side(row.side),
                     row.price,    whole_shares(row.size),         {},
                     row.arrival};
}

DepthUpdate to_depth_update(codec::MarketDepthL2&& row) {
  return DepthUpdate{row.position, depth_operation(row.operation), book_side(row.side),
                     row.price,    whole_shares(row.size),         std::move(row.market_maker),
                     row.arrival};
}

DepthUpdate depth_reset() {
  DepthUpdate update;
  update.operation = DepthOperation::Reset;
  return update;
}

std::string utc_time_of_day(std::int64_t epoch_seconds) {
  constexpr std::int64_t kDay = 86400;
  // Floored remainder: a time before 1970 still falls on a proper time of day.
  auto seconds = epoch_seconds % kDay;
  if (seconds < 0) seconds += kDay;
  return fmt::format("{:02}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

std::optional<std::string> trade_fault(double price, double size) {
  if (whole_shares(size) <= 0) return fmt::format("size {}", size);
  if (!std::isfinite(price)) return fmt::format("price {}", price);
  return std::nullopt;
}

bool outside_regular_tape(std::int32_t mask, std::string_view special_conditions) {
  constexpr std::int32_t kUnreported = 1 << 1;
  // The sale conditions after which the consolidated tapes (CTA's CTS and UTP's UTDF) do not
  // take a print as the last sale, or take it only as the day's first: average price (W),
  // cash (C), next day (N), seller (R), price variation (H), odd lot (I), contingent (V),
  // qualified contingent (7), derivatively priced (4), prior reference price (P), bunched sold
  // (G), sold last (L), sold or extended hours sold out of sequence (Z, U), the market
  // centres' official open and close (Q, M) and the corrected close (9). Form T (extended
  // hours) is absent: outside regular hours every print carries it.
  constexpr std::string_view kOffTape = "WCNRHIV74PGLZUQM9";
  return (mask & kUnreported) != 0 ||
         special_conditions.find_first_of(kOffTape) != std::string_view::npos;
}

TradeUpdate to_trade_update(codec::TickByTickTrade&& tick) {
  const bool off_tape = outside_regular_tape(tick.mask, tick.special_conditions);
  return TradeUpdate{utc_time_of_day(tick.time),
                     tick.price,
                     whole_shares(tick.size),
                     std::move(tick.exchange),
                     off_tape,
                     tick.arrival,
                     tick.time};
}

}  // namespace quelmir::ibkr
