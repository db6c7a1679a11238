#pragma once

#include <mutex>
#include <optional>
#include <utility>

#include "quelmir/ibkr/client.hpp"

namespace quelmir::ibkr {

// Why a stream ended, written by its subscription task before the stream's queue ends, so
// that whoever sees the end can tell a refusal that waiting cannot cure from a lost link.
class StreamEndNote {
 public:
  void record(BrokerError why) {
    std::lock_guard lock(mutex_);
    why_ = std::move(why);
  }

  std::optional<BrokerError> why() const {
    std::lock_guard lock(mutex_);
    return why_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<BrokerError> why_;
};

}  // namespace quelmir::ibkr
