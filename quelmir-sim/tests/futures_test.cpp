#include "futures.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelmir::sim {
namespace {

using namespace std::chrono;

std::string text_of(const Date& date) {
  return fmt::format("{:04}{:02}{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

struct LastTradeCase {
  std::string_view root;
  year_month month;
  std::string_view last_trade_date;
};

TEST(FutureLastTradeDate, IsTheThirdFridayForIndexFuturesAndBeforeThe25thForCrude) {
  const std::vector<LastTradeCase> cases{
      // The month starts on a Tuesday, a Monday, a Tuesday and a Wednesday.
      {"ES", 2026y / December, "20261218"},
      {"ES", 2027y / March, "20270319"},
      {"NQ", 2027y / June, "20270618"},
      {"ES", 2027y / September, "20270917"},
      // The 25th of the month before is a business day: three business days before it, also
      // across a weekend.
      {"CL", 2027y / February, "20270120"},
      {"CL", 2027y / March, "20270222"},
      {"CL", 2026y / September, "20260820"},
      {"CL", 2027y / January, "20261222"},
      // ... not one (a Sunday, a Saturday): four business days before it.
      {"CL", 2027y / May, "20270420"},
      {"CL", 2027y / October, "20270921"},
  };
  for (const auto& c : cases) {
    const auto* root = find_future_root(c.root);
    ASSERT_NE(root, nullptr) << c.root;
    EXPECT_EQ(text_of(last_trade_date(*root, c.month)), c.last_trade_date)
        << c.root << " " << static_cast<int>(c.month.year()) << "-"
        << static_cast<unsigned>(c.month.month());
  }
}

struct ListingCase {
  std::string_view root;
  std::string_view today;
  std::vector<std::string> local_symbols;
};

TEST(FutureListing, ListsTheMonthsTradingTodayOrLaterNearestFirst) {
  const std::vector<ListingCase> cases{
      {"ES", "20270103", {"ESH7", "ESM7", "ESU7", "ESZ7"}},
      // A contract still trades on its last trade date, and is gone the day after.
      {"ES", "20270318", {"ESH7", "ESM7", "ESU7", "ESZ7"}},
      {"ES", "20270319", {"ESH7", "ESM7", "ESU7", "ESZ7"}},
      {"ES", "20270320", {"ESM7", "ESU7", "ESZ7", "ESH8"}},
      {"NQ", "20261219", {"NQH7", "NQM7", "NQU7", "NQZ7"}},
      // Crude lists monthly, from the month whose last trade date (in the month before) is ahead.
      {"CL", "20270103", {"CLG7", "CLH7", "CLJ7", "CLK7", "CLM7", "CLN7"}},
      {"CL", "20270120", {"CLG7", "CLH7", "CLJ7", "CLK7", "CLM7", "CLN7"}},
      {"CL", "20270121", {"CLH7", "CLJ7", "CLK7", "CLM7", "CLN7", "CLQ7"}},
      {"CL", "20261223", {"CLG7", "CLH7", "CLJ7", "CLK7", "CLM7", "CLN7"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> listed;
    for (const auto& record : listed_months(*find_future_root(c.root), *parse_date(c.today))) {
      listed.push_back(record.local_symbol);
    }
    EXPECT_EQ(listed, c.local_symbols) << c.root << " on " << c.today;
  }
}

TEST(FutureListing, EachMonthKeepsItsConIdAsTheDatesGoBy) {
  const auto* es = find_future_root("ES");
  const auto before = listed_months(*es, *parse_date("20270103"));
  const auto after = listed_months(*es, *parse_date("20270320"));
  ASSERT_EQ(before[1].local_symbol, after[0].local_symbol);
  EXPECT_EQ(before[1].con_id, after[0].con_id);
  std::vector<std::int32_t> ids;
  for (const auto* root : {es, find_future_root("NQ"), find_future_root("CL")}) {
    for (const auto& record : listed_months(*root, *parse_date("20270103"))) {
      ids.push_back(record.con_id);
    }
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << fmt::format("{}", ids);
}

TEST(FutureDate, ReadsOnlyARealDateOfEightDigits) {
  EXPECT_EQ(parse_date("20270229"), std::nullopt);
  EXPECT_EQ(parse_date("2027013"), std::nullopt);
  EXPECT_EQ(parse_date("2027-1-3"), std::nullopt);
  EXPECT_EQ(parse_date("20270103x"), std::nullopt);
  EXPECT_EQ(parse_date("20280229"), std::optional<Date>(2028y / February / 29));
  EXPECT_EQ(utc_date(sys_days{2027y / January / 3} + 23h + 59min), 2027y / January / 3);
}

}  // namespace
}  // namespace quelmir::sim
