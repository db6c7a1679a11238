/*
 * Shared spellings of the event names that the feed code passes to emit with a feed number and
 * JSON.
 */
#pragma once

#include <string_view>

namespace quelmir::app {

// The events the native side sends to the page.
inline constexpr std::string_view kConnectionStatusEvent = "connection-status";
// start_feed skips it when the lookup returns no company.
inline constexpr std::string_view kCompanyInfoEvent = "company-info";
inline constexpr std::string_view kDepthUpdateEvent = "depth-update";
inline constexpr std::string_view kTradeUpdateEvent = "trade-update";
// A retry sends it twice: with the pause in seconds, then with 0 once that has passed.
inline constexpr std::string_view kFeedHealthEvent = "feed-health";
inline constexpr std::string_view kHeatmapColumnEvent = "heatmap-column";
inline constexpr std::string_view kQuoteUpdateEvent = "quote-update";
inline constexpr std::string_view kMarketAccessEvent = "market-access";

}  // namespace quelmir::app
