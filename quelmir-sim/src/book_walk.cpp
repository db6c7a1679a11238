#include "book_walk.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace quelmir::sim {

namespace {

constexpr std::array<std::string_view, 8> kExchanges{"NSDQ", "ARCA", "BATS", "EDGX",
                                                     "IEX",  "NYSE", "MEMX", "DRCTEDGE"};

// A step moves the market by a cent this often; the book then sheds the rows it crossed.
constexpr double kDriftChance = 0.04;
constexpr double kTradeChance = 0.05;
constexpr std::int64_t kLot = 100;

}  // namespace

std::span<const std::string_view> exchanges() {
  return kExchanges;
}

BookWalk::BookWalk(std::uint64_t seed, std::int64_t start_price_cents, int rows)
    : rng_(seed),
      start_cents_(std::max<std::int64_t>(start_price_cents, 10)),
      bid_ceiling_(start_cents_),
      capacity_(std::max(rows, 1)),
      bids_(static_cast<std::size_t>(capacity_)),
      asks_(static_cast<std::size_t>(capacity_)) {}

Step BookWalk::step() {
  Step out;
  if (unit() < kDriftChance) drift();
  if (auto repair = remove_crossed()) {
    out.change = *repair;
  } else {
    const Side side = below(2) == 0 ? Side::bid : Side::ask;
    const auto& rows = side_rows(side);
    const auto count =
        std::count_if(rows.begin(), rows.end(), [](auto& r) { return r.has_value(); });
    // Hover around three quarters full: mostly inserts when thin, more deletes when full.
    const auto target = std::max<std::int64_t>(1, (capacity_ * 3 + 3) / 4);
    const double insert_chance = count < target ? 0.55 : 0.15;
    const double remove_chance = count > target ? 0.35 : 0.12;
    const double r = unit();
    if (count == 0 || (count < capacity_ && r < insert_chance)) {
      out.change = insert(side);
    } else if (r < insert_chance + remove_chance) {
      out.change = remove(side);
    } else {
      out.change = update(side);
    }
  }
  out.trade = maybe_trade();
  return out;
}

void BookWalk::clear() {
  std::fill(bids_.begin(), bids_.end(), std::nullopt);
  std::fill(asks_.begin(), asks_.end(), std::nullopt);
}

void BookWalk::set_capacity(int rows) {
  capacity_ = std::max(rows, 1);
  bids_.resize(static_cast<std::size_t>(capacity_));
  asks_.resize(static_cast<std::size_t>(capacity_));
}

std::optional<std::int64_t> BookWalk::best(Side side) const {
  std::optional<std::int64_t> out;
  for (const auto& row : rows(side)) {
    if (!row) continue;
    if (!out || (side == Side::bid ? row->price_cents > *out : row->price_cents < *out)) {
      out = row->price_cents;
    }
  }
  return out;
}

std::optional<DepthChange> BookWalk::remove_crossed() {
  for (const Side side : {Side::bid, Side::ask}) {
    auto& rows = side_rows(side);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i] && !in_band(side, rows[i]->price_cents)) {
        DepthChange change{static_cast<int>(i), Operation::remove, side, *rows[i]};
        rows[i].reset();
        return change;
      }
    }
  }
  return std::nullopt;
}

void BookWalk::drift() {
  // A random walk with a gentle pull back, so that a long run stays near the start price.
  const double pull =
      static_cast<double>(bid_ceiling_ - start_cents_) / static_cast<double>(start_cents_) * 10;
  const bool up = unit() < 0.5 - std::clamp(pull, -0.3, 0.3);
  bid_ceiling_ = std::max<std::int64_t>(bid_ceiling_ + (up ? 1 : -1), 2);
}

std::int64_t BookWalk::price_for(Side side, std::int64_t ticks_away) const {
  if (side == Side::ask) return bid_ceiling_ + 1 + ticks_away;
  return std::max<std::int64_t>(bid_ceiling_ - ticks_away, 1);
}

bool BookWalk::in_band(Side side, std::int64_t price_cents) const {
  return side == Side::bid ? price_cents >= 1 && price_cents <= bid_ceiling_
                           : price_cents > bid_ceiling_;
}

DepthChange BookWalk::insert(Side side) {
  const int position = pick_position(side, false);
  // Most quotes sit near the inside; a few wait further out.
  const double u = unit();
  const auto away = static_cast<std::int64_t>(u * u * (2 * capacity_ + 6));
  DepthRow row{price_for(side, away), round_lot(20), pick_exchange()};
  side_rows(side)[static_cast<std::size_t>(position)] = row;
  return {position, Operation::insert, side, row};
}

DepthChange BookWalk::update(Side side) {
  const int position = pick_position(side, true);
  auto& row = *side_rows(side)[static_cast<std::size_t>(position)];
  if (unit() < 0.3) {
    const auto moved = row.price_cents + static_cast<std::int64_t>(below(7)) - 3;
    if (in_band(side, moved)) row.price_cents = moved;
  } else {
    row.size = round_lot(20);
  }
  return {position, Operation::update, side, row};
}

DepthChange BookWalk::remove(Side side) {
  const int position = pick_position(side, true);
  auto& slot = side_rows(side)[static_cast<std::size_t>(position)];
  DepthChange change{position, Operation::remove, side, *slot};
  slot.reset();
  return change;
}

std::optional<Trade> BookWalk::maybe_trade() {
  if (unit() >= kTradeChance) return std::nullopt;
  const auto bid = best(Side::bid);
  const auto ask = best(Side::ask);
  if (!bid || !ask) return std::nullopt;
  Trade trade;
  trade.size = round_lot(5);
  const double r = unit();
  if (r < 0.1) {
    // Inside the spread (a midpoint or hidden order), printed by any venue.
    const auto width = static_cast<std::uint64_t>(*ask - *bid + 1);
    trade.price_cents = *bid + static_cast<std::int64_t>(below(width));
    trade.exchange = pick_exchange();
    return trade;
  }
  const Side hit = r < 0.55 ? Side::bid : Side::ask;
  trade.price_cents = hit == Side::bid ? *bid : *ask;
  // Printed by one of the venues quoting that price.
  for (const auto& row : rows(hit)) {
    if (row && row->price_cents == trade.price_cents) {
      trade.exchange = row->exchange;
      break;
    }
  }
  return trade;
}

int BookWalk::pick_position(Side side, bool occupied) {
  const auto& rows = side_rows(side);
  scratch_.clear();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].has_value() == occupied) scratch_.push_back(static_cast<int>(i));
  }
  return scratch_[below(scratch_.size())];
}

std::int64_t BookWalk::round_lot(int max_lots) {
  const double u = unit();
  return (1 + static_cast<std::int64_t>(u * u * max_lots)) * kLot;
}

std::string_view BookWalk::pick_exchange() {
  return kExchanges[below(kExchanges.size())];
}

}  // namespace quelmir::sim
