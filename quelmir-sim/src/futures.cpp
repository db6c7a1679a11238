#include "futures.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>

namespace quelmir::sim {

namespace {

using namespace std::chrono;
using ibkr::codec::ContractDetails;

// IB names CME's and NYMEX's products in their exchanges' own time zones: ES and NQ as
// US/Central, CL as US/Eastern, as the contract details that ib_insync users post show
// (timeZoneId='US/Eastern' beside NYMEX trading hours of 1800-1700).
constexpr std::array<FutureRoot, 3> kRoots{{
    {"ES", "CME", "E-mini S&P 500", "50", "US/Central", 25, 600000, true, 4, 620000000},
    {"NQ", "CME", "E-mini Nasdaq-100", "20", "US/Central", 25, 2100000, true, 4, 630000000},
    {"CL", "NYMEX", "Light Sweet Crude Oil", "1000", "US/Eastern", 1, 7000, false, 6, 640000000},
}};

constexpr std::string_view kMonthCodes = "FGHJKMNQUVXZ";

bool business_day(const Date& date) {
  const weekday day{sys_days{date}};
  return day != Saturday && day != Sunday;
}

Date business_days_before(Date date, int count) {
  auto day = sys_days{date};
  while (count > 0) {
    day -= days{1};
    if (business_day(Date{day})) --count;
  }
  return Date{day};
}

int year_of(const year_month& month) {
  return static_cast<int>(month.year());
}

unsigned month_of(const year_month& month) {
  return static_cast<unsigned>(month.month());
}

std::string yyyymmdd(const Date& date) {
  return fmt::format("{:04}{:02}{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

ContractDetails record_of(const FutureRoot& root, const year_month& month) {
  const auto last_day = yyyymmdd(last_trade_date(root, month));
  ContractDetails d;
  d.symbol = root.symbol;
  d.sec_type = "FUT";
  d.last_trade_date_or_contract_month = last_day;
  d.last_trade_date = last_day;
  d.exchange = root.exchange;
  d.currency = "USD";
  d.local_symbol =
      fmt::format("{}{}{}", root.symbol, kMonthCodes[month_of(month) - 1], year_of(month) % 10);
  d.market_name = root.symbol;
  d.trading_class = root.symbol;
  d.con_id = root.con_id_base + (year_of(month) % 100) * 100 + static_cast<int>(month_of(month));
  d.min_tick = static_cast<double>(root.tick_cents) / 100;
  d.multiplier = root.multiplier;
  d.order_types =
      "ACTIVETIM,AD,ADJUST,ALERT,ALLOC,AVGCOST,BASKET,COND,CONDORDER,DAY,DEACT,GTC,"
      "GTD,GTT,HID,ICE,IOC,LIT,LMT,MIT,MKT,NONALGO,OCA,REL,RELSTK,SCALE,STP,STPLMT,"
      "TRAIL,TRAILLIT,TRAILLMT,TRAILMIT,WHATIF";
  d.valid_exchanges = root.exchange;
  d.price_magnifier = 1;
  d.long_name = root.long_name;
  d.contract_month = fmt::format("{:04}{:02}", year_of(month), month_of(month));
  d.time_zone_id = root.time_zone;
  d.real_expiration_date = last_day;
  d.min_size = 1;
  d.size_increment = 1;
  d.suggested_size_increment = 1;
  return d;
}

bool names(const ibkr::codec::Contract& asked, const ContractDetails& record) {
  const auto& month = asked.last_trade_date_or_contract_month;
  const auto given = [](const std::string& field, const std::string& value) {
    return field.empty() || field == value;
  };
  return given(asked.local_symbol, record.local_symbol) &&
         (asked.con_id == 0 || asked.con_id == record.con_id) &&
         given(asked.multiplier, record.multiplier) &&
         given(asked.trading_class, record.trading_class) &&
         (month.empty() || month == record.contract_month ||
          month == record.last_trade_date_or_contract_month);
}

}  // namespace

const FutureRoot* find_future_root(std::string_view symbol) {
  for (const auto& root : kRoots) {
    if (root.symbol == symbol) return &root;
  }
  return nullptr;
}

Date last_trade_date(const FutureRoot& root, year_month month) {
  if (root.quarterly) {
    // The third Friday of the month, as CME's equity index futures.
    return Date{sys_days{year_month_weekday{month.year(), month.month(), Friday[3]}}};
  }
  // NYMEX crude: three business days before the 25th of the month before, four when the 25th
  // itself is not a business day. Holidays are left out.
  const Date the_25th = (month - months{1}) / 25;
  return business_days_before(the_25th, business_day(the_25th) ? 3 : 4);
}

std::vector<ContractDetails> listed_months(const FutureRoot& root, Date today) {
  std::vector<ContractDetails> out;
  // The earliest month still trading is this one or, for crude, the one after or the one after
  // that; a year ahead covers every root's listing.
  for (auto month = today.year() / today.month(); static_cast<int>(out.size()) < root.live_months;
       month += months{1}) {
    if (root.quarterly && month_of(month) % 3 != 0) continue;
    if (sys_days{last_trade_date(root, month)} < sys_days{today}) continue;
    out.push_back(record_of(root, month));
  }
  return out;
}

std::vector<ContractDetails> futures_named(const ibkr::codec::Contract& asked, Date today) {
  if (!asked.currency.empty() && asked.currency != "USD") return {};
  std::vector<ContractDetails> out;
  for (const auto& root : kRoots) {
    // A conId is enough on its own; a symbol needs the root's own exchange (IB answers 200 at
    // another, GLOBEX included).
    const bool by_con_id = asked.con_id != 0;
    if (asked.symbol.empty() ? !by_con_id : asked.symbol != root.symbol) continue;
    if (asked.exchange != root.exchange && !(by_con_id && asked.exchange.empty())) continue;
    for (auto& record : listed_months(root, today)) {
      if (names(asked, record)) out.push_back(std::move(record));
    }
  }
  return out;
}

std::optional<Date> parse_date(std::string_view text) {
  int number = 0;
  if (text.size() != 8 ||
      std::from_chars(text.data(), text.data() + text.size(), number).ptr != text.data() + 8) {
    return std::nullopt;
  }
  const Date date{year{number / 10000}, month{static_cast<unsigned>(number / 100 % 100)},
                  day{static_cast<unsigned>(number % 100)}};
  if (!date.ok()) return std::nullopt;
  return date;
}

Date utc_date(system_clock::time_point wall) {
  return Date{floor<days>(wall)};
}

}  // namespace quelmir::sim
