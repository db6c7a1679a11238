#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace quelmir::app {

// SMART depth gives one row per venue at each price, so a number of rows shows fewer price
// levels than rows. The plan asks for as many rows as the display depth's levels need,
// learning how many rows a level takes from the book itself.

// Rows asked for above what the levels need, as the depth setting has always had.
inline constexpr std::int32_t kDepthRowMargin = 5;
// Most rows a side the plan asks for by itself: a depth request costs one of the account's few
// depth slots either way, but a longer one costs the gateway and the link on every change.
inline constexpr std::int32_t kMaxPlannedDepthRows = 100;
// A depth that keeps changing (a slider dragged, a key held) is asked for once it rests.
inline constexpr std::chrono::milliseconds kDepthSettleTime{300};
// The least time between two requests, so that a book still filling is not asked again.
inline constexpr std::chrono::seconds kDepthRequestSpacing{2};

// The rows a feed starts with: the configured count while it covers the display depth,
// otherwise the depth plus the margin.
std::int32_t initial_depth_rows(std::int32_t configured, std::uint64_t depth);

// How one side of the book is filled: the price levels it shows (at most the display depth)
// and the broker rows it holds.
struct SideFill {
  std::size_t levels = 0;
  std::size_t rows = 0;
};

// Decides, at each snapshot tick, whether the running depth request should be replaced by one
// with more rows. It never asks for fewer: each request empties the book for a moment.
class DepthRowsPlan {
 public:
  using Clock = std::chrono::steady_clock;

  struct Request {
    std::int32_t rows = 0;
    std::size_t levels_filled = 0;  // on the side that fills least
    std::uint64_t depth = 0;
    friend bool operator==(const Request&, const Request&) = default;
  };

  // `rows` were asked for at `now`, for the display depth `depth`.
  DepthRowsPlan(std::int32_t rows, std::uint64_t depth, Clock::time_point now);

  // The book as it stands and the display depth; a request for more rows when one is due.
  // The caller asks for them and the plan takes them as asked from here on.
  std::optional<Request> observe(std::uint64_t depth, SideFill bids, SideFill asks,
                                 Clock::time_point now);

  std::int32_t rows() const { return rows_; }

 private:
  std::int64_t rows_needed(std::uint64_t depth, SideFill side) const;

  std::int32_t rows_;
  std::uint64_t depth_;
  Clock::time_point depth_since_;
  Clock::time_point requested_at_;
};

}  // namespace quelmir::app
