#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quelmir {

enum class DepthOperation : std::uint8_t {
  Insert,
  Update,
  Delete,
  // The broker announced that its depth data was reset (its error 317): the book is emptied
  // before the rows that follow are applied. Only `operation` matters for a reset.
  Reset,
};

enum class BookSide : std::uint8_t { Bid, Ask };

// One change to one row of one side, as the broker reported it.
struct DepthUpdate {
  std::int32_t position = 0;  // the broker's row index within the side; only a key
  DepthOperation operation = DepthOperation::Insert;
  BookSide side = BookSide::Bid;
  double price = 0;
  std::int64_t size = 0;
  std::string market_maker;  // empty when the broker names none

  friend bool operator==(const DepthUpdate&, const DepthUpdate&) = default;
};

// One stored row of one side; its size is never 0.
struct BookRow {
  std::string market_maker;
  double price = 0;
  std::int64_t size = 0;

  friend bool operator==(const BookRow&, const BookRow&) = default;
};

// One price level of one side: rows whose prices agree to four decimal places.
struct AggregatedLevel {
  double price = 0;  // the price of the first row of the level met while scanning
  std::int64_t total_size = 0;
  std::vector<std::pair<std::string, std::int64_t>> exchanges;  // largest size first

  friend bool operator==(const AggregatedLevel&, const AggregatedLevel&) = default;
};

// The grouping key of a price: price × 10000 rounded half away from zero, saturated to the
// 64-bit range; NaN gives 0.
std::int64_t price_key(double price);

// The Level II book of one symbol: each side keeps its rows by the broker's row position.
class Orderstack {
 public:
  using Rows = std::unordered_map<std::int32_t, BookRow>;

  Orderstack() = default;
  explicit Orderstack(std::string symbol) : symbol(std::move(symbol)) {}

  // Insert and Update store the row under its position (size 0 removes it instead), Delete
  // removes it, Reset empties both sides. Every update counts, even one that changes nothing.
  void apply_update(DepthUpdate update);

  // Highest bid and lowest ask. Rows whose price is NaN are not comparable and are passed
  // over; a side without a comparable price has no best price.
  std::optional<double> best_bid() const;
  std::optional<double> best_ask() const;

  // Best ask minus best bid when both exist; negative for a crossed book.
  std::optional<double> spread() const;

  // The first `depth` price levels of one side, highest price first when `descending`
  // (bids), lowest first otherwise (asks). A level holding NaN prices sorts after all others.
  static std::vector<AggregatedLevel> aggregate(const Rows& rows, std::uint64_t depth,
                                                bool descending);

  std::string symbol;
  Rows bids;
  Rows asks;
  std::uint64_t update_count = 0;
};

// For readable test failures.
std::ostream& operator<<(std::ostream& out, DepthOperation operation);
std::ostream& operator<<(std::ostream& out, BookSide side);
std::ostream& operator<<(std::ostream& out, const DepthUpdate& update);
std::ostream& operator<<(std::ostream& out, const BookRow& row);
std::ostream& operator<<(std::ostream& out, const AggregatedLevel& level);

}  // namespace quelmir
