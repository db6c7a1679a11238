#pragma once

#include <cstddef>

namespace quelmir::ibkr {

// Room in the depth and trade queues; a full queue makes the subscription task wait.
inline constexpr std::size_t kFeedQueueCapacity = 1000;

}  // namespace quelmir::ibkr
