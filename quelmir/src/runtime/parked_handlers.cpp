/*
 * Registers the holders of parked handlers so that shutdown of the execution context can take
 * those handlers out and destroy them.
 */
#include "quelmir/runtime/detail/parked_handlers.hpp"

#include <vector>

namespace quelmir::runtime::detail {

asio::execution_context::id ParkedHandlers::id;

ParkedHandlers::ParkedHandlers(asio::execution_context& context)
    : asio::execution_context::service(context) {}

void ParkedHandlers::add(HandlerHolder* holder) {
  std::lock_guard lock(mutex_);
  holders_.insert(holder);
}

void ParkedHandlers::remove(HandlerHolder* holder) {
  std::lock_guard lock(mutex_);
  holders_.erase(holder);
}

void ParkedHandlers::shutdown() {
  std::vector<std::unique_ptr<Abandoned>> handlers;
  {
    std::lock_guard lock(mutex_);
    handlers.reserve(holders_.size());
    for (auto* holder : holders_) {
      // A holder that returns null has no handler to give up.
      if (auto handler = holder->abandon()) handlers.push_back(std::move(handler));
    }
    // Cleared before the unlock, so a remove() called from a handler's destructor finds nothing to
    // erase.
    holders_.clear();
  }
  // Outside the lock: ending a task runs its destructors, which may cancel, wake or park.
  handlers.clear();
}

}  // namespace quelmir::runtime::detail
