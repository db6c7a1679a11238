/*
 * Parses the broker's list of market data venues into those with depth, those with top of book
 * only and those that need permissions, and formats the result as one line. Parsing is a single
 * pass over pieces cut at ';' or ',', where headings choose the list and the rest of the piece is
 * a venue.
 */
#include "quelmir/ibkr/market_venues.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace quelmir::ibkr {

namespace {

constexpr std::string_view kHaveGroup = "Exchanges -";
constexpr std::string_view kNeedGroup = "Need additional market data permissions -";
constexpr std::string_view kDepthList = "Depth:";
constexpr std::string_view kTopList = "Top:";

// Dots go too, so a closing full stop does not stick to the last venue; dots inside a name stay.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n.";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Takes `prefix` off the front of `text` when it is there.
bool take_prefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text = trimmed(text.substr(prefix.size()));
  return true;
}

void add_once(std::vector<std::string>& list, std::string_view venue) {
  // A venue under both "Depth:" and "Top:" of the permissions group would otherwise appear twice
  // in that one list.
  if (venue.empty() || std::find(list.begin(), list.end(), venue) != list.end()) return;
  list.emplace_back(venue);
}

std::string joined(const std::vector<std::string>& venues) {
  return venues.empty() ? std::string("none") : fmt::format("{}", fmt::join(venues, ", "));
}

}  // namespace

// "Exchanges - Depth: A; Top: B, C; Need additional market data permissions - Depth: D" gives
// depth A, top B and C, need_permissions D. C has no heading and stays in the list B opened.
std::optional<MarketVenues> parse_market_venues(std::string_view text) {
  MarketVenues venues;
  bool needed = false;
  std::vector<std::string>* list = nullptr;
  while (!text.empty()) {
    const auto end = std::min(text.find_first_of(";,"), text.size());
    auto item = trimmed(text.substr(0, end));
    // Both min() calls cover the last piece, which has no separator after it: remove_prefix() past
    // the end is undefined.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (take_prefix(item, kHaveGroup)) {
      needed = false;
      // A new group closes the old list, so names before its first "Depth:" or "Top:" are dropped.
      list = nullptr;
    } else if (take_prefix(item, kNeedGroup)) {
      needed = true;
      list = nullptr;
    }
    if (take_prefix(item, kDepthList)) {
      list = needed ? &venues.need_permissions : &venues.depth;
    } else if (take_prefix(item, kTopList)) {
      list = needed ? &venues.need_permissions : &venues.top;
    }
    if (list) add_once(*list, item);
  }
  if (venues.depth.empty() && venues.top.empty() && venues.need_permissions.empty()) {
    return std::nullopt;
  }
  return venues;
}

std::string describe(const MarketVenues& venues) {
  return fmt::format("depth {}; top only {}; needing permissions {}", joined(venues.depth),
                     joined(venues.top), joined(venues.need_permissions));
}

}  // namespace quelmir::ibkr
