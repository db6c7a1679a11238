#include "quelmir/ibkr/future_name.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quelmir::ibkr {

namespace {

constexpr std::string_view kMonthCodes = "FGHJKMNQUVXZ";
constexpr std::size_t kLongestRoot = 4;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_root_char(char c) {
  return (c >= 'A' && c <= 'Z') || is_digit(c);
}

bool is_root(std::string_view text) {
  return !text.empty() && text.size() <= kLongestRoot &&
         std::all_of(text.begin(), text.end(), is_root_char);
}

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_digit);
}

// "202703": a year and a month from 01 to 12.
bool is_contract_month(std::string_view text) {
  if (text.size() != 6 || !all_digits(text)) return false;
  const int month = (text[4] - '0') * 10 + (text[5] - '0');
  return month >= 1 && month <= 12;
}

Error not_a_future(std::string_view text) {
  return Error{fmt::format("Not a future's name: {} (try /ES, /ESH7 or /ES 202703)", text)};
}

// "ESH7" or "ESH27" as root, month code and year digits. The broker knows the one-digit form as
// the local symbol; the two-digit form names the decade, which the broker's month field says.
Result<InstrumentName> from_local_symbol(std::string_view body, std::string_view text) {
  const auto year_start = body.find_last_not_of("0123456789") + 1;
  const auto year_digits = body.size() - year_start;
  if (year_start < 2 || year_digits == 0 || year_digits > 2) return not_a_future(text);
  const char code = body[year_start - 1];
  const auto month_index = kMonthCodes.find(code);
  const auto root = body.substr(0, year_start - 1);
  if (month_index == std::string_view::npos || !is_root(root)) return not_a_future(text);
  FutureName name{std::string(root), {}, {}};
  if (year_digits == 1) {
    name.local_symbol = std::string(body);
  } else {
    name.month = fmt::format("20{}{:02}", body.substr(year_start), month_index + 1);
  }
  return InstrumentName{std::move(name)};
}

}  // namespace

Result<InstrumentName> parse_instrument_name(std::string_view text) {
  if (!text.starts_with('/')) return InstrumentName{StockName{std::string(text)}};
  const auto body = text.substr(1);
  if (const auto space = body.find(' '); space != std::string_view::npos) {
    const auto root = body.substr(0, space);
    const auto month = body.substr(space + 1);
    if (!is_root(root) || !is_contract_month(month)) return not_a_future(text);
    return InstrumentName{FutureName{std::string(root), std::string(month), {}}};
  }
  // A root may end in a month code and digits of its own only where the root is all there is:
  // a name that reads as a local symbol is one.
  if (auto local = from_local_symbol(body, text)) return local;
  if (!is_root(body)) return not_a_future(text);
  return InstrumentName{FutureName{std::string(body), {}, {}}};
}

}  // namespace quelmir::ibkr
