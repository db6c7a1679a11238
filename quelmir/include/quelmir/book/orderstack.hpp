#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quelmir/socket_order.hpp"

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
  std::int32_t position = 0;  // the broker's row index within the side, 0 at the top
  DepthOperation operation = DepthOperation::Insert;
  BookSide side = BookSide::Bid;
  double price = 0;
  std::int64_t size = 0;
  std::string market_maker;  // empty when the broker names none
  SocketOrder arrival{};     // the row's place on its connection

  friend bool operator==(const DepthUpdate&, const DepthUpdate&) = default;
};

// One row of one side. A row of size 0 is an empty slot: it holds its place in the broker's
// list but is shown nowhere.
struct BookRow {
  std::string market_maker;
  double price = 0;
  std::int64_t size = 0;

  bool shown() const { return size != 0; }
  friend bool operator==(const BookRow&, const BookRow&) = default;
};

// One price level of one side: rows whose prices agree to four decimal places.
struct AggregatedLevel {
  double price = 0;  // the price of the first row of the level met while scanning
  std::int64_t total_size = 0;
  std::vector<std::pair<std::string, std::int64_t>> exchanges;  // largest size first

  friend bool operator==(const AggregatedLevel&, const AggregatedLevel&) = default;
};

// Updates whose position the broker's list could not take as it stood. Each is applied by the
// rule in Orderstack's comment and counted here; none is fatal.
struct RowAnomalies {
  std::uint64_t past_end = 0;    // an insert beyond the end, an update or delete at or beyond it
  std::uint64_t negative = 0;    // a position below 0
  std::uint64_t over_limit = 0;  // an insert into a side already at its row limit

  std::uint64_t total() const { return past_end + negative + over_limit; }
  friend bool operator==(const RowAnomalies&, const RowAnomalies&) = default;
};

// The grouping key of a price: price × 10000 rounded half away from zero, saturated to the
// 64-bit range; NaN gives 0.
std::int64_t price_key(double price);

// The Level II book of one symbol. Each side is the broker's own list of rows, position 0 at
// the top, and the updates edit it the way the broker numbers it:
//   Insert at p  puts the row at p; the rows from p on move down by one.
//   Update at p  replaces the row at p.
//   Delete at p  removes the row at p; the rows below it move up by one.
//   Reset        empties both sides.
// A size of 0 in an Insert or Update leaves an empty slot at p rather than removing the row:
// the trader no longer sees it, while the rows below keep the positions the broker gives them
// (its next operation at p, usually a delete, then finds the slot).
//
// The broker has been seen to name positions beyond the rows it sent. Such an update never
// fails and never leaves a gap that later rows would fall into:
//   an Insert beyond the end, or an Update at or beyond it, appends the row;
//   a Delete at or beyond the end changes nothing;
//   any operation at a negative position changes nothing;
//   a side never holds more than row_limit() rows (the rows requested plus a small margin, for
//   the moment between an insert into a full side and the broker's delete at its end): an
//   insert into a side at the limit drops its last row, or the new row when that would be last.
// Each of these is counted in `anomalies`. Every update counts in `update_count`, even one that
// changes nothing.
class Orderstack {
 public:
  using Rows = std::vector<BookRow>;

  // Room beyond the requested rows, so that the broker's own insert-then-trim fits.
  static constexpr std::size_t kRowMargin = 5;
  // What a book is sized for when nobody says how many rows were requested.
  static constexpr std::int32_t kDefaultRequestedRows = 100;

  Orderstack() : Orderstack(std::string()) {}
  explicit Orderstack(std::string symbol, std::int32_t requested_rows = kDefaultRequestedRows);

  void apply_update(DepthUpdate update);

  // Empties both sides; the counts stay, since they count what the broker sent.
  void clear_rows();

  std::size_t row_limit() const { return row_limit_; }

  // The broker was asked for another number of rows: the sides' limit follows it. Rows held
  // stay until the new request's rows replace them.
  void set_requested_rows(std::int32_t requested_rows);

  // Highest bid and lowest ask. Empty slots, and rows whose price is NaN (which compare with
  // nothing), are passed over; a side without such a price has no best price.
  std::optional<double> best_bid() const;
  std::optional<double> best_ask() const;

  // Best ask minus best bid when both exist; negative for a crossed book.
  std::optional<double> spread() const;

  // True when the side's shown rows run bids falling, asks rising (equal prices allowed), as
  // SMART depth keeps them; empty slots and NaN prices are passed over.
  bool in_price_order(BookSide side) const;

  // The first `depth` price levels of one side, highest price first when `descending`
  // (bids), lowest first otherwise (asks). Empty slots are left out. A level holding NaN
  // prices sorts after all others.
  static std::vector<AggregatedLevel> aggregate(const Rows& rows, std::uint64_t depth,
                                                bool descending);

  std::string symbol;
  Rows bids;
  Rows asks;
  std::uint64_t update_count = 0;
  RowAnomalies anomalies;

 private:
  std::size_t row_limit_;
};

// For readable test failures.
std::ostream& operator<<(std::ostream& out, DepthOperation operation);
std::ostream& operator<<(std::ostream& out, BookSide side);
std::ostream& operator<<(std::ostream& out, const DepthUpdate& update);
std::ostream& operator<<(std::ostream& out, const BookRow& row);
std::ostream& operator<<(std::ostream& out, const AggregatedLevel& level);

}  // namespace quelmir
