/*
 * Keeps two views of the same prints: totals per price that last for the object's life, and a
 * queue of recent prints with a running sum per price. Each accepted print enters both, and expiry
 * touches only the recent view. Reads do not look at the clock, so the recent figures are as fresh
 * as the last call to expire. The queue must stay in arrival order, since both expiry and the
 * search by book row stop at the first print that does not fit.
 */
#include "traded_volume.hpp"

#include <algorithm>
#include <iterator>
#include <quelmir/book/orderstack.hpp>
#include <quelmir/book/saturating.hpp>

namespace quelmir::app {

void TradedVolume::add(double price, std::int64_t size, std::optional<TradeSide> side,
                       Clock::time_point at, std::uint64_t after_rows) {
  // Stored sizes are thus above zero, which the removal of a price once its recent sum falls to 0
  // relies on.
  if (size <= 0) return;
  const std::int64_t key = price_key(price);
  auto& total = totals_[key];
  total.shares = saturating_add(total.shares, size);
  if (side == TradeSide::buy) total.bought = saturating_add(total.bought, size);
  if (totals_.size() > kMaxPrices) {
    // The ends of the map are the prices farthest below and above; the farther of them goes.
    const auto low = totals_.begin();
    const auto high = std::prev(totals_.end());
    // With the new print at key 100 and ends at 90 and 105, the distances are 10 and 5, so 90
    // goes. A tie drops the low end. A new price that is itself an end has distance 0 and stays.
    const bool low_is_farther = key - low->first >= high->first - key;
    totals_.erase(low_is_farther ? low : high);
  }
  recent_prints_.push_back({at, key, price, size, side, after_rows});
  auto& recent = recent_totals_[key];
  recent = saturating_add(recent, size);
  if (recent_prints_.size() > kMaxRecentPrints) forget_oldest_print();
}

void TradedVolume::new_connection() {
  for (auto& print : recent_prints_) print.after_rows = 0;
}

void TradedVolume::expire(Clock::time_point now) {
  while (!recent_prints_.empty() && recent_prints_.front().at + kRecentSpan <= now) {
    forget_oldest_print();
  }
}

void TradedVolume::forget_oldest_print() {
  const Print& oldest = recent_prints_.front();
  // A total that saturated can reach 0 before its last print goes: then it is already gone.
  if (const auto found = recent_totals_.find(oldest.price_key); found != recent_totals_.end()) {
    found->second = saturating_add(found->second, -oldest.shares);
    if (found->second <= 0) recent_totals_.erase(found);
  }
  recent_prints_.pop_front();
}

TradedVolume::AtPrice TradedVolume::since_connect(std::int64_t price_key) const {
  const auto found = totals_.find(price_key);
  return found == totals_.end() ? AtPrice{} : found->second;
}

std::int64_t TradedVolume::shares_after_row(std::int64_t price_key, std::uint64_t book_row) const {
  if (book_row == kEveryPrint) return 0;
  // Prints come in the socket's order, so those after the row are the newest few.
  std::int64_t shares = 0;
  for (auto print = recent_prints_.rbegin(); print != recent_prints_.rend(); ++print) {
    // A print carrying the row's own number came after that row: for row 7, prints numbered 8 and
    // 7 count and 5 ends the walk.
    if (print->after_rows < book_row) break;
    if (print->price_key == price_key) shares = saturating_add(shares, print->shares);
  }
  return shares;
}

std::vector<PrintTotal> TradedVolume::prints_between(Clock::time_point from,
                                                     Clock::time_point to) const {
  // By price key, then side: buy, sell, none.
  std::map<std::pair<std::int64_t, int>, PrintTotal> totals;
  for (const auto& print : recent_prints_) {
    if (print.at < from || print.at >= to) continue;
    const int side_order = print.side ? static_cast<int>(*print.side) : 2;
    auto [entry, added] =
        totals.try_emplace({print.price_key, side_order}, PrintTotal{print.price, 0, print.side});
    entry->second.shares = saturating_add(entry->second.shares, print.shares);
  }
  std::vector<PrintTotal> prints;
  prints.reserve(totals.size());
  for (auto& [key, total] : totals) prints.push_back(total);
  return prints;
}

std::int64_t TradedVolume::recent(std::int64_t price_key, std::uint64_t book_row) const {
  const auto found = recent_totals_.find(price_key);
  if (found == recent_totals_.end()) return 0;
  // A recent sum of 900 with 300 printed after the row gives 600. The floor at 0 covers a sum that
  // saturated below its parts.
  return std::max<std::int64_t>(
      0, saturating_add(found->second, -shares_after_row(price_key, book_row)));
}

}  // namespace quelmir::app
