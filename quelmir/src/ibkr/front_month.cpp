/*
 * Picks from a list of contract records the one whose last trade date comes soonest, counting from
 * a given day. Each record's date is parsed from its text, and a record without a readable date is
 * passed over.
 */
#include "quelmir/ibkr/front_month.hpp"

#include <algorithm>
#include <charconv>
#include <string>

namespace quelmir::ibkr {

namespace {

std::optional<std::chrono::year_month_day> date_of(std::string_view text) {
  // Cuts a time of day or zone after the date: "20270319 08:30" leaves "20270319". Without a
  // space, find gives npos and the whole text stays.
  text = text.substr(0, text.find(' '));
  if (text.size() != 8) return std::nullopt;
  int number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  const std::chrono::year_month_day date{
      std::chrono::year(number / 10000),
      std::chrono::month(static_cast<unsigned>(number / 100 % 100)),
      std::chrono::day(static_cast<unsigned>(number % 100))};
  // Digits alone do not make a date: 20270231 splits into 2027, 2 and 31 and is refused here.
  if (!date.ok()) return std::nullopt;
  return date;
}

}  // namespace

std::optional<std::chrono::year_month_day> last_trade_date(const codec::ContractDetails& record) {
  // A filled but unreadable last_trade_date gives no date; the other field is read only when this
  // one is empty.
  if (!record.last_trade_date.empty()) return date_of(record.last_trade_date);
  return date_of(record.last_trade_date_or_contract_month);
}

std::optional<std::size_t> pick_front_month(const std::vector<codec::ContractDetails>& records,
                                            std::string_view root,
                                            std::chrono::year_month_day today) {
  std::optional<std::size_t> picked;
  std::optional<std::chrono::year_month_day> picked_date;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto date = last_trade_date(records[i]);
    // A contract whose last trade date is today still counts.
    if (!date || *date < today) continue;
    const bool earlier = !picked_date || *date < *picked_date;
    // On equal dates a record whose trading class is the root replaces one whose class is not;
    // otherwise the first in the list stays.
    const bool same_but_own_class = picked_date && *date == *picked_date &&
                                    records[i].trading_class == root &&
                                    records[*picked].trading_class != root;
    if (earlier || same_but_own_class) {
      picked = i;
      picked_date = date;
    }
  }
  return picked;
}

}  // namespace quelmir::ibkr
