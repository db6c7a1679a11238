#include "book_walk.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace quelmir::sim {

namespace {

// Rows and trades hold views of these literals, which live as long as the program. The length also
// caps venues_per_price.
constexpr std::array<std::string_view, 8> kExchanges{"NSDQ", "ARCA", "BATS", "EDGX",
                                                     "IEX",  "NYSE", "MEMX", "DRCTEDGE"};

// A step moves the market by a cent this often; the book then sheds the rows it crossed.
constexpr double kDriftChance = 0.04;
constexpr double kTradeChance = 0.05;
constexpr double kFullSideInsertChance = 0.08;
// A print is one to six lots.
constexpr int kMostExtraTradeLots = 5;
// An exchange's book: a touch is taken this often while the spread is one step, and a spread of
// two steps closes again within a step or two, most often by a new best inside it.
constexpr double kTouchTakenChance = 0.04;
constexpr double kNewInsideChance = 0.5;
constexpr double kNewFarLevelChance = 0.8;

Side other_side(Side side) {
  return side == Side::bid ? Side::ask : Side::bid;
}

}  // namespace

std::span<const std::string_view> exchanges() {
  return kExchanges;
}

bool apply_change(std::vector<DepthRow>& rows, const DepthChange& change) {
  // Checked before the conversion below, which would turn a negative position into a huge unsigned
  // one.
  if (change.position < 0) return false;
  const auto position = static_cast<std::size_t>(change.position);
  const auto at = rows.begin() + change.position;
  switch (change.operation) {
    case Operation::insert:
      // An insert may name the position just past the end, which appends; update and remove need
      // an existing row.
      if (position > rows.size()) return false;
      rows.insert(at, change.row);
      return true;
    case Operation::update:
      if (position >= rows.size()) return false;
      *at = change.row;
      return true;
    case Operation::remove:
      if (position >= rows.size()) return false;
      rows.erase(at);
      return true;
  }
  // Reached only when `operation` holds a value outside the three enumerators.
  return false;
}

BookWalk::BookWalk(std::uint64_t seed, std::int64_t start_price_cents, int rows,
                   int venues_per_price, Grid grid)
    : rng_(seed),
      grid_(grid),
      // On the step, and far enough above nothing that a bid always has room below it.
      start_cents_(std::max(start_price_cents / grid.tick_cents, std::int64_t{10}) *
                   grid.tick_cents),
      bid_ceiling_(start_cents_),
      capacity_(std::max(rows, 1)),
      venues_per_price_(
          grid.by_price() ? 1
                          : std::clamp(venues_per_price, 1, static_cast<int>(kExchanges.size()))) {}

Step BookWalk::step() {
  Step out;
  if (grid_.by_price()) {
    out.change = step_levels();
    out.trade = maybe_trade();
    return out;
  }
  if (unit() < kDriftChance) drift();
  if (auto repair = remove_crossed()) {
    out.change = *repair;
  } else if (auto trim = trim_overfull()) {
    out.change = *trim;
  } else {
    const Side side = below(2) == 0 ? Side::bid : Side::ask;
    const auto count = static_cast<int>(side_rows(side).size());
    // Hover around three quarters full: mostly inserts when thin, more deletes when full. Now and
    // then a quote arrives at a full side, which the next step trims.
    const auto target = hover_rows();
    const double insert_chance = count >= capacity_ ? kFullSideInsertChance
                                 : count < target   ? 0.55
                                                    : 0.15;
    const double remove_chance = count > target ? 0.35 : 0.12;
    const double r = unit();
    // A price short of a venue, above the last, gets it back before anything else happens there.
    if (count == 0 || r < insert_chance || short_level(side)) {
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

std::vector<DepthChange> BookWalk::deepen(int rows) {
  // Raised before the loop because hover_rows() is derived from it.
  capacity_ = std::max(capacity_, rows);
  std::vector<DepthChange> out;
  for (const Side side : {Side::bid, Side::ask}) {
    while (side_rows(side).size() < static_cast<std::size_t>(hover_rows())) {
      const auto change = append(side);
      if (!change) break;
      out.push_back(*change);
    }
  }
  return out;
}

std::optional<DepthChange> BookWalk::append(Side side) {
  const auto& list = side_rows(side);
  std::int64_t price = price_for(side, 0);
  if (!list.empty()) {
    const auto last = list.back().price_cents;
    const auto taken = static_cast<int>(venues_at(side, last).size());
    // An exchange's own book quotes every step near the touch once.
    const bool room = grid_.by_price()        ? false
                      : venues_per_price_ > 1 ? taken < venues_per_price_
                                              : unit() < 0.3;
    const auto gap = grid_.by_price() ? grid_.tick_cents : 1 + static_cast<std::int64_t>(below(2));
    price = room ? last : side == Side::ask ? last + gap : last - gap;
    // Bids cannot go below one step: that side ends there.
    if (price < grid_.tick_cents) return std::nullopt;
  }
  return join(side, {price, row_size(), pick_exchange_besides(venues_at(side, price))});
}

std::optional<std::int64_t> BookWalk::best(Side side) const {
  const auto& list = rows(side);
  if (list.empty()) return std::nullopt;
  return list.front().price_cents;
}

std::int64_t BookWalk::size_at_best(Side side) const {
  const auto top = best(side);
  std::int64_t size = 0;
  for (const auto& row : rows(side)) {
    if (top && row.price_cents == *top) size += row.size;
  }
  return size;
}

// Takes the change by value, so a removed row is still carried in the result after it has left the
// list. Callers take positions from the current list, so the edit fits.
DepthChange BookWalk::applied(DepthChange change) {
  apply_change(side_rows(change.side), change);
  return change;
}

DepthChange BookWalk::step_levels() {
  const auto change = [this] {
    if (auto mended = mend_levels()) return *mended;
    if (auto trim = trim_overfull()) return *trim;
    if (spread_steps() > 1 && unit() < kNewInsideChance) {
      return new_inside(below(2) == 0 ? Side::bid : Side::ask);
    }
    const Side side = below(2) == 0 ? Side::bid : Side::ask;
    if (side_rows(side).size() < static_cast<std::size_t>(capacity_) &&
        unit() < kNewFarLevelChance) {
      if (auto far = append(side)) return *far;
    }
    if (spread_steps() == 1 && unit() < kTouchTakenChance) return take_touch();
    return resize_level(side);
  }();
  // Kept at the best bid, so that deepen() on an emptied side starts beside the other one.
  if (!bids_.empty()) {
    bid_ceiling_ = bids_.front().price_cents;
  } else if (!asks_.empty()) {
    bid_ceiling_ = asks_.front().price_cents - grid_.tick_cents;
  }
  return change;
}

std::optional<DepthChange> BookWalk::mend_levels() {
  // A scripted change may have emptied, crossed or holed the book; the walk closes it up again,
  // one change a step.
  const auto tick = grid_.tick_cents;
  if (bids_.empty() && asks_.empty()) return append(Side::bid);
  if (asks_.empty()) {
    return join(Side::ask, {bids_.front().price_cents + tick, row_size(), grid_.venue});
  }
  if (bids_.empty() && asks_.front().price_cents > tick) {
    return join(Side::bid, {asks_.front().price_cents - tick, row_size(), grid_.venue});
  }
  if (!bids_.empty() && bids_.front().price_cents >= asks_.front().price_cents) {
    return applied({0, Operation::remove, Side::ask, asks_.front()});
  }
  for (const Side side : {Side::bid, Side::ask}) {
    if (auto mended = mend_side(side)) return mended;
  }
  if (spread_steps() > 2) return new_inside(below(2) == 0 ? Side::bid : Side::ask);
  return std::nullopt;
}

std::optional<DepthChange> BookWalk::mend_side(Side side) {
  const auto& list = side_rows(side);
  const auto outward = side == Side::bid ? -grid_.tick_cents : grid_.tick_cents;
  for (std::size_t at = 1; at < list.size(); ++at) {
    const auto next = list[at - 1].price_cents + outward;
    // Above 0: the row lies further out than the next step, which is missing.
    const auto beyond = (list[at].price_cents - next) * outward;
    if (beyond > 0) return join(side, {next, row_size(), grid_.venue});
    if (beyond < 0) return applied({static_cast<int>(at), Operation::remove, side, list[at]});
  }
  return std::nullopt;
}

std::int64_t BookWalk::spread_steps() const {
  if (bids_.empty() || asks_.empty()) return 0;
  return (asks_.front().price_cents - bids_.front().price_cents) / grid_.tick_cents;
}

DepthChange BookWalk::new_inside(Side side) {
  const auto price = side == Side::bid ? bids_.front().price_cents + grid_.tick_cents
                                       : asks_.front().price_cents - grid_.tick_cents;
  return join(side, {price, row_size(), grid_.venue});
}

DepthChange BookWalk::take_touch() {
  // Taking the offer lifts the market; the same pull back as a stock's keeps a long run near its
  // start.
  const Side side = unit() < 0.5 - pull_back() ? Side::ask : Side::bid;
  return applied({0, Operation::remove, side, side_rows(side).front()});
}

DepthChange BookWalk::resize_level(Side side) {
  if (side_rows(side).empty()) side = other_side(side);
  const auto& list = side_rows(side);
  // Orders come and go most near the touch.
  const double u = unit();
  const auto position =
      std::min(list.size() - 1, static_cast<std::size_t>(u * u * static_cast<double>(list.size())));
  DepthRow row = list[position];
  row.size = row_size();
  return applied({static_cast<int>(position), Operation::update, side, row});
}

std::optional<DepthChange> BookWalk::remove_crossed() {
  for (const Side side : {Side::bid, Side::ask}) {
    const auto& list = side_rows(side);
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!in_band(side, list[i].price_cents)) {
        return applied({static_cast<int>(i), Operation::remove, side, list[i]});
      }
    }
  }
  return std::nullopt;
}

// With a capacity of 10, a side of 11 rows loses the one at position 10, the worst price; a side
// of exactly 10 is left alone.
std::optional<DepthChange> BookWalk::trim_overfull() {
  for (const Side side : {Side::bid, Side::ask}) {
    const auto& list = side_rows(side);
    if (list.size() > static_cast<std::size_t>(capacity_)) {
      return applied({static_cast<int>(list.size()) - 1, Operation::remove, side, list.back()});
    }
  }
  return std::nullopt;
}

void BookWalk::drift() {
  const bool up = unit() < 0.5 - pull_back();
  bid_ceiling_ =
      std::max(bid_ceiling_ + (up ? grid_.tick_cents : -grid_.tick_cents), 2 * grid_.tick_cents);
}

double BookWalk::pull_back() const {
  // A random walk with a gentle pull back, so that a long run stays near the start price.
  const double pull =
      static_cast<double>(bid_ceiling_ - start_cents_) / static_cast<double>(start_cents_) * 10;
  return std::clamp(pull, -0.3, 0.3);
}

std::int64_t BookWalk::price_for(Side side, std::int64_t steps_away) const {
  if (side == Side::ask) return bid_ceiling_ + (1 + steps_away) * grid_.tick_cents;
  return std::max(bid_ceiling_ - steps_away * grid_.tick_cents, grid_.tick_cents);
}

bool BookWalk::in_band(Side side, std::int64_t price_cents) const {
  return side == Side::bid ? price_cents >= 1 && price_cents <= bid_ceiling_
                           : price_cents > bid_ceiling_;
}

DepthChange BookWalk::insert(Side side) {
  if (auto refill = fill_level(side)) return *refill;
  // Most quotes sit near the inside; a few wait further out.
  const double u = unit();
  const auto away = static_cast<std::int64_t>(u * u * (2 * capacity_ / venues_per_price_ + 6));
  const auto price = price_for(side, away);
  const auto taken = venues_at(side, price);
  if (venues_per_price_ > 1 && static_cast<int>(taken.size()) >= venues_per_price_) {
    return update(side);
  }
  return join(side, {price, row_size(), pick_exchange_besides(taken)});
}

// Relies on rows of equal price standing together. With three venues and asks at 101, 101, 101,
// 102, 102, the result is 102 if `with_last` is set and nothing otherwise.
std::optional<std::int64_t> BookWalk::first_short_level(Side side, bool with_last) const {
  if (venues_per_price_ == 1) return std::nullopt;
  const auto& list = rows(side);
  for (auto level = list.begin(); level != list.end();) {
    const auto price = level->price_cents;
    const auto end = std::find_if(level, list.end(),
                                  [&](const DepthRow& row) { return row.price_cents != price; });
    if (end - level < venues_per_price_ && (with_last || end != list.end())) return price;
    level = end;
  }
  return std::nullopt;
}

bool BookWalk::short_level(Side side) const {
  // The last price may be short because the row limit cut it.
  return first_short_level(side, false).has_value();
}

std::optional<DepthChange> BookWalk::fill_level(Side side) {
  const auto price = first_short_level(side, true);
  if (!price) return std::nullopt;
  return join(side, {*price, row_size(), pick_exchange_besides(venues_at(side, *price))});
}

DepthChange BookWalk::join(Side side, DepthRow row) {
  // A quote joins the end of the queue at its price: after every row priced as well or better.
  const auto& list = side_rows(side);
  // With bids at 1000, 1000 and 998, a new 1000 goes to position 2, behind its equals, and a 997
  // goes to the end.
  const auto place = std::find_if(list.begin(), list.end(), [&](const DepthRow& other) {
    return side == Side::bid ? other.price_cents < row.price_cents
                             : other.price_cents > row.price_cents;
  });
  return applied({static_cast<int>(place - list.begin()), Operation::insert, side, row});
}

DepthChange BookWalk::update(Side side) {
  const int position = pick_row(side);
  DepthRow row = side_rows(side)[static_cast<std::size_t>(position)];
  row.size = row_size();
  return applied({position, Operation::update, side, row});
}

DepthChange BookWalk::remove(Side side) {
  const int position = pick_row(side);
  return applied(
      {position, Operation::remove, side, side_rows(side)[static_cast<std::size_t>(position)]});
}

std::optional<Trade> BookWalk::maybe_trade() {
  if (unit() >= kTradeChance) return std::nullopt;
  const auto bid = best(Side::bid);
  const auto ask = best(Side::ask);
  if (!bid || !ask) return std::nullopt;
  Trade trade;
  trade.size = trade_size();
  const double r = unit();
  if (r < 0.1) {
    // Inside the spread (a midpoint or hidden order), printed by any venue.
    const auto steps = static_cast<std::uint64_t>((*ask - *bid) / grid_.tick_cents + 1);
    trade.price_cents = *bid + static_cast<std::int64_t>(below(steps)) * grid_.tick_cents;
    trade.exchange = pick_exchange();
    return trade;
  }
  const Side hit = r < 0.55 ? Side::bid : Side::ask;
  trade.price_cents = hit == Side::bid ? *bid : *ask;
  // Printed by one of the venues quoting that price.
  trade.exchange = rows(hit).front().exchange;
  return trade;
}

// The side must not be empty, as below() would then take a remainder by zero.
int BookWalk::pick_row(Side side) {
  return static_cast<int>(below(side_rows(side).size()));
}

std::int64_t BookWalk::row_size() {
  const double u = unit();
  return (grid_.fewest_row_lots + static_cast<std::int64_t>(u * u * grid_.most_extra_row_lots)) *
         grid_.lot;
}

std::int64_t BookWalk::trade_size() {
  const double u = unit();
  return (1 + static_cast<std::int64_t>(u * u * kMostExtraTradeLots)) * grid_.lot;
}

std::string_view BookWalk::pick_exchange() {
  if (grid_.by_price()) return grid_.venue;
  return kExchanges[below(kExchanges.size())];
}

std::vector<std::string_view> BookWalk::venues_at(Side side, std::int64_t price_cents) const {
  std::vector<std::string_view> venues;
  for (const auto& row : rows(side)) {
    if (row.price_cents == price_cents) venues.push_back(row.exchange);
  }
  return venues;
}

std::string_view BookWalk::pick_exchange_besides(const std::vector<std::string_view>& taken) {
  // With one venue a price, any venue may quote any price, as before.
  if (venues_per_price_ == 1) return pick_exchange();
  std::vector<std::string_view> free;
  for (const auto name : kExchanges) {
    if (std::find(taken.begin(), taken.end(), name) == taken.end()) free.push_back(name);
  }
  // Never empty: callers pass fewer taken venues than venues_per_price_, which is at most the
  // number of exchanges.
  return free[below(free.size())];
}

}  // namespace quelmir::sim
