#pragma once

#include <cstdint>
#include <optional>
#include <quelmir/runtime/watch.hpp>
#include <string>

namespace quelmir::app {

// Why a feed ended, or why it could not start, when the user did not ask for it.
struct FeedEnd {
  std::optional<std::int32_t> broker_code;  // the broker's error, when the broker ended it
  std::string reason;
  bool curable = true;  // false: no retry can help (a gateway too old, say)

  friend bool operator==(const FeedEnd&, const FeedEnd&) = default;
};

// Where a running feed reports that it ended unasked; empty until then.
using FeedEndSignal = runtime::WatchSender<std::optional<FeedEnd>>;
using FeedEndReceiver = runtime::WatchReceiver<std::optional<FeedEnd>>;

}  // namespace quelmir::app
