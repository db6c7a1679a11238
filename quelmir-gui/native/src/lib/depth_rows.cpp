#include "depth_rows.hpp"

#include <algorithm>

namespace quelmir::app {

namespace {

// Depths beyond what a request can name are planned as the largest one.
std::int64_t clamped(std::uint64_t depth) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(depth, kMaxPlannedDepthRows));
}

}  // namespace

std::int32_t initial_depth_rows(std::int32_t configured, std::uint64_t depth) {
  const std::int64_t wanted = clamped(depth);
  if (configured >= wanted) return configured;
  return static_cast<std::int32_t>(wanted + kDepthRowMargin);
}

DepthRowsPlan::DepthRowsPlan(std::int32_t rows, std::uint64_t depth, Clock::time_point now)
    : rows_(rows), depth_(depth), depth_since_(now), requested_at_(now) {}

std::int64_t DepthRowsPlan::rows_needed(std::uint64_t depth, SideFill side) const {
  const std::int64_t wanted = clamped(depth);
  std::int64_t needed = rows_ < wanted ? wanted + kDepthRowMargin : rows_;
  // A side that uses every row it was given and still shows too few levels tells how many
  // rows its levels take; one that leaves rows unused has no more levels to show.
  const bool short_of_levels = side.levels > 0 && static_cast<std::int64_t>(side.levels) < wanted;
  if (short_of_levels && side.rows >= static_cast<std::size_t>(std::max(rows_, 0))) {
    const auto rows = static_cast<std::int64_t>(side.rows);
    const auto levels = static_cast<std::int64_t>(side.levels);
    needed = std::max(needed, (wanted * rows + levels - 1) / levels + kDepthRowMargin);
  }
  return needed;
}

std::optional<DepthRowsPlan::Request> DepthRowsPlan::observe(std::uint64_t depth, SideFill bids,
                                                             SideFill asks, Clock::time_point now) {
  if (depth != depth_) {
    depth_ = depth;
    depth_since_ = now;
  }
  if (now - depth_since_ < kDepthSettleTime || now - requested_at_ < kDepthRequestSpacing) {
    return std::nullopt;
  }
  const std::int64_t cap = std::max<std::int64_t>(rows_, kMaxPlannedDepthRows);
  const std::int64_t needed =
      std::min(cap, std::max(rows_needed(depth, bids), rows_needed(depth, asks)));
  if (needed <= rows_) return std::nullopt;
  rows_ = static_cast<std::int32_t>(needed);
  requested_at_ = now;
  return Request{rows_, std::min(bids.levels, asks.levels), depth};
}

}  // namespace quelmir::app
