/*
 * Looks a code up in a fixed table and hands back a copy of its text, or a line made from the
 * number when the table lacks it. The search runs from top to bottom, so the order of the entries
 * would matter only if a code were listed twice, when the first would win.
 */
#include "error_texts.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <utility>

namespace quelmir::sim {

namespace {

// The size must match the number of entries: one too small does not compile, and one too large
// adds pairs of code 0 with an empty text, which error_text(0) would then return.
constexpr std::array<std::pair<int, std::string_view>, 22> kTexts{{
    {100, "Max rate of messages per second has been exceeded."},
    {200, "No security definition has been found for the request."},
    {309, "Max number (3) of market depth requests has been reached."},
    {310, "Can't find the subscribed market depth with tickerId:"},
    {316, "Market depth data has been HALTED. Please re-subscribe."},
    {317,
     "Market depth data has been RESET. Please empty deep book contents before applying any new "
     "entries."},
    {326, "Unable to connect as the client id is already in use. Retry with a unique client id."},
    {354, "Requested market data is not subscribed."},
    {1100, "Connectivity between IB and Trader Workstation has been lost."},
    {1101, "Connectivity between IB and TWS has been restored- data lost."},
    {1102, "Connectivity between IB and TWS has been restored- data maintained."},
    {2103, "Market data farm connection is broken:usfarm"},
    {2104, "Market data farm connection is OK:usfarm"},
    {2105, "HMDS data farm connection is broken:ushmds"},
    {2106, "HMDS data farm connection is OK:ushmds"},
    {2157, "Sec-def data farm connection is broken:secdefil"},
    {2158, "Sec-def data farm connection is OK:secdefil"},
    {10089,
     "Requested market data requires additional subscription for API. See link in 'Market Data "
     "Connections' dialog for more details."},
    {10092, "Deep market data is not supported for this combination of security type/exchange"},
    {10189, "Failed to request tick-by-tick data."},
    {10190, "Max number of tick-by-tick requests has been reached."},
    {10197, "No market data during competing live session"},
}};

}  // namespace

std::string error_text(int code) {
  for (const auto& [known, text] : kTexts) {
    if (known == code) return std::string(text);
  }
  // 999 gives "Simulated error 999." and 2152 is treated likewise, as its notice is a constant in
  // the header and not in the table.
  return fmt::format("Simulated error {}.", code);
}

}  // namespace quelmir::sim
