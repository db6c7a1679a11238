#pragma once

#include <asio/execution_context.hpp>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace quelmir::runtime::detail {

// A handler taken out of its parked operation, to be destroyed outside any lock.
class Abandoned {
 public:
  virtual ~Abandoned() = default;
};

// Whatever holds a parked waiter's handler until it is woken.
class HandlerHolder {
 public:
  virtual ~HandlerHolder() = default;
  // Gives up the handler if it has not been taken yet; null otherwise.
  virtual std::unique_ptr<Abandoned> abandon() = 0;
};

// The waiters parked in the runtime's wait lists, per execution context. A parked task is kept
// alive by what it waits on, which its own frame keeps alive in turn (a task's timer, the event
// of its select), so a task still parked when its context is destroyed would hold itself forever.
// The context's shutdown destroys their handlers, and with them the tasks, as it does for the
// tasks that wait on Asio's own operations.
class ParkedHandlers final : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;

  explicit ParkedHandlers(asio::execution_context& context);

  void add(HandlerHolder* holder);
  void remove(HandlerHolder* holder);
  // Every access to a holder's handler goes under this lock, so that a wake-up and the shutdown
  // never both take it.
  std::mutex& mutex() { return mutex_; }

 private:
  void shutdown() override;

  std::mutex mutex_;
  std::unordered_set<HandlerHolder*> holders_;
};

}  // namespace quelmir::runtime::detail
