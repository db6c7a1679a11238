#pragma once

#include <memory>
#include <mutex>

#include "quelmir/runtime/detail/wait_list.hpp"

namespace quelmir::runtime::detail {

// A flag that is set once and stays set; waiters wake when it is set. Shared by reference
// count because parked waiters keep it alive.
class Event : public std::enable_shared_from_this<Event> {
 public:
  static std::shared_ptr<Event> create() { return std::make_shared<Event>(); }

  void set() {
    WaitList::Batch woken;
    {
      std::lock_guard lock(mutex_);
      set_ = true;
      woken = waiters_.take_all();
    }
    complete_all(std::move(woken));
  }

  bool is_set() const {
    std::lock_guard lock(mutex_);
    return set_;
  }

  // Completes once the flag is set (at once if it already is); cancellable.
  template <class Token>
  auto async_wait(Token&& token) {
    return async_park(
        shared_from_this(), mutex_, waiters_, [this] { return set_; }, std::forward<Token>(token));
  }

 private:
  mutable std::mutex mutex_;
  bool set_ = false;
  WaitList waiters_;
};

// The parked form of "set this event": how a select registers with the sources it watches.
class SetEventOp final : public ParkedOp {
 public:
  explicit SetEventOp(std::shared_ptr<Event> event) : event_(std::move(event)) {}
  void complete(std::error_code ec) override {
    if (!ec) event_->set();
  }

 private:
  std::shared_ptr<Event> event_;
};

// Registers `wake` with a source: sets it at once (after releasing `mutex`) if `ready()` holds,
// otherwise parks it in `list` until the source wakes its list. The returned ticket's cancel()
// withdraws the registration.
template <class Ready>
ParkTicket register_wake(std::shared_ptr<void> owner, std::mutex& mutex, WaitList& list,
                         Ready ready, const std::shared_ptr<Event>& wake) {
  {
    std::lock_guard lock(mutex);
    if (!ready()) {
      auto entry = std::make_shared<WaitList::Entry>();
      entry->op = std::make_unique<SetEventOp>(wake);
      list.push(entry);
      return ParkTicket(std::move(owner), mutex, list, entry);
    }
  }
  wake->set();
  return {};
}

}  // namespace quelmir::runtime::detail
