/*
 * Supplies the wording of the simulated gateway's errors and notices. error_text looks a code up
 * in a fixed table and falls back to a generic sentence, so it returns a text for an unknown code
 * too. depth_exchanges_notice builds its text for each call instead, because the list of depth
 * venues depends on which ones the account is missing. Both return strings that the caller owns
 * and keep no state.
 */
#include "error_texts.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace quelmir::sim {

namespace {

// The lookup scans from the front, so the order of entries is free, but a repeated code would only
// ever give its first text. Keep the array size equal to the number of entries: a larger one adds
// entries with code 0 and an empty text, which error_text(0) would then return.
constexpr std::array<std::pair<int, std::string_view>, 28> kTexts{{
    {100, "Max rate of messages per second has been exceeded."},
    {101, "Max number of tickers has been reached."},
    {200, "No security definition has been found for the request."},
    {300, "Can't find EId with tickerId:"},
    {309, "Max number (3) of market depth requests has been reached."},
    {310, "Can't find the subscribed market depth with tickerId:"},
    {316, "Market depth data has been HALTED. Please re-subscribe."},
    {321,
     "Error validating request.-'bW' : cause - Snapshot market data subscription is not "
     "applicable to generic ticks"},
    {322, "Error processing request.-'bR' : cause - Duplicate ticker id"},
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
    {10167, "Requested market data is not subscribed. Displaying delayed market data."},
    {10168, "Requested market data is not subscribed. Delayed market data is not enabled."},
    {10189, "Failed to request tick-by-tick data."},
    {10190, "Max number of tick-by-tick requests has been reached."},
    {10197, "No market data during competing live session"},
}};

constexpr std::array<std::string_view, 8> kDepthVenues{"NSDQ", "ARCA", "BATS", "EDGX",
                                                       "IEX",  "NYSE", "MEMX", "DRCTEDGE"};
// Already joined with the separator that the notice uses for its other lists, and not filtered by
// the missing venues.
constexpr std::string_view kTopVenues = "BYX; EDGEA; AMEX; PEARL; LTSE; PSX; ISE; CHX";

}  // namespace

std::string depth_exchanges_notice(const std::vector<std::string>& missing) {
  std::vector<std::string_view> depth;
  for (const auto venue : kDepthVenues) {
    // A missing venue moves from the first list to the last: with IEX missing, seven depth venues
    // remain. One that is not in kDepthVenues, such as the default NYSENAT, removes nothing here
    // and shows up only in the last list.
    if (std::find(missing.begin(), missing.end(), venue) == missing.end()) depth.push_back(venue);
  }
  return fmt::format(
      "Exchanges - Depth: {}; Top: {}; Need additional market data permissions - Depth: {}",
      fmt::join(depth, "; "), kTopVenues, fmt::join(missing, "; "));
}

std::string error_text(int code) {
  for (const auto& [known, text] : kTexts) {
    if (known == code) return std::string(text);
  }
  // Code 999, for example, gives "Simulated error 999."
  return fmt::format("Simulated error {}.", code);
}

}  // namespace quelmir::sim
