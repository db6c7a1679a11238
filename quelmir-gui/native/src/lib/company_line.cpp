/*
 * Turns a six-digit contract month into a short label and puts it, with the company details and
 * the instrument's price decimals, into one payload, keeping no state between calls.
 */
#include "company_line.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace quelmir::app {

namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string contract_month_label(std::string_view contract_month) {
  if (contract_month.size() != 6 || !std::all_of(contract_month.begin(), contract_month.end(),
                                                 [](char c) { return c >= '0' && c <= '9'; })) {
    return {};
  }
  // The digit check above keeps each subtraction within 0 to 9: "202703" gives 0 * 10 + 3 = 3, so
  // index 2, "Mar", while "202713" gives 13 and ends as an empty label.
  const int month = (contract_month[4] - '0') * 10 + (contract_month[5] - '0');
  if (month < 1 || month > 12) return {};
  return fmt::format("{} {}", kMonthNames[static_cast<std::size_t>(month - 1)],
                     contract_month.substr(0, 4));
}

CompanyInfoPayload company_payload(ibkr::CompanyInfo info, const ibkr::Instrument& instrument) {
  // `info` is this function's own value, so its strings can be moved out.
  return CompanyInfoPayload{std::move(info.long_name),
                            std::move(info.industry),
                            std::move(info.category),
                            std::move(info.time_zone),
                            contract_month_label(instrument.contract_month),
                            instrument.price_decimals,
                            info.min_tick};
}

}  // namespace quelmir::app
