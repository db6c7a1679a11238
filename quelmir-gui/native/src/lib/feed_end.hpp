#pragma once

#include <cstdint>
#include <optional>
#include <quelmir/runtime/watch.hpp>
#include <string>
#include <system_error>

namespace quelmir::app {

// Why a feed ended, or why it could not start, when the user did not ask for it.
struct FeedEnd {
  // The broker's code (of ibkr::broker_category()), when the broker ended it; empty otherwise.
  std::error_code broker_code;
  std::string reason;
  bool curable = true;  // false: no retry can help (a gateway too old, say)

  friend bool operator==(const FeedEnd&, const FeedEnd&) = default;
};

// Where a running feed reports that it ended unasked; empty until then.
using FeedEndSignal = runtime::WatchSender<std::optional<FeedEnd>>;
using FeedEndReceiver = runtime::WatchReceiver<std::optional<FeedEnd>>;

}  // namespace quelmir::app
