#pragma once

// The one waiting mechanism under every primitive of the runtime: a suspended operation parks
// in a list guarded by its owner's std::mutex, and whoever changes the owner's state takes the
// parked operations out under that mutex and completes them after releasing it. Completion is
// always posted to the waiter's own executor (or gathered by an InlineWakes scope, which runs
// it on that executor later), so no handler ever runs inside a lock or inside the call that
// woke it.
//
// A wake-up carries no value. For queues and signals it means "the condition may now hold":
// the woken task re-checks and takes the record itself, so a wake-up that races with
// cancellation never carries a record away. The lock is the one exception: a wake-up there
// means "the lock is yours" (FIFO hand-over). That is safe because a wake-up is decided under
// the owner's mutex, after which cancellation can no longer remove the entry, and an awaiting
// coroutine receives a success completion even if it was cancelled meanwhile (Asio checks for
// cancellation only before it starts the next operation).

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/execution/context_as.hpp>
#include <asio/post.hpp>
#include <asio/query.hpp>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "quelmir/runtime/detail/inline_wakes.hpp"
#include "quelmir/runtime/detail/parked_handlers.hpp"

namespace quelmir::runtime::detail {

// A suspended operation with its completion type erased. complete() is called at most once.
class ParkedOp {
 public:
  virtual ~ParkedOp() = default;
  virtual void complete(std::error_code ec) = 0;
};

// Runs `handler(ec)` on the handler's associated executor. The cancellation slot is cleared
// there first, on the executor that owns it, so a stale cancellation handler never outlives
// the operation it belongs to.
// Inside an InlineWakes scope it is gathered there instead, to run when the scope's step is done.
template <class Handler>
void post_completion(Handler handler, std::error_code ec) {
  auto executor = asio::get_associated_executor(handler);
  auto complete = [handler = std::move(handler), ec]() mutable {
    asio::get_associated_cancellation_slot(handler).clear();
    std::move(handler)(ec);
  };
  if (auto* wakes = InlineWakes::current()) {
    wakes->add(std::move(executor), std::move(complete));
    return;
  }
  asio::post(executor, std::move(complete));
}

template <class Handler>
class AbandonedHandler final : public Abandoned {
 public:
  explicit AbandonedHandler(Handler handler) : handler_(std::move(handler)) {}

 private:
  Handler handler_;
};

// A waiter's handler, parked. It is known to its execution context until it is woken, so that
// the context's shutdown can end the waiter (ParkedHandlers says why).
template <class Handler>
class ParkedHandler final : public ParkedOp, public HandlerHolder {
 public:
  explicit ParkedHandler(Handler handler)
      : registry_(&asio::use_service<ParkedHandlers>(
            asio::query(asio::get_associated_executor(handler),
                        asio::execution::context_as<asio::execution_context&>))),
        handler_(std::move(handler)) {
    registry_->add(this);
  }
  ParkedHandler(const ParkedHandler&) = delete;
  ParkedHandler& operator=(const ParkedHandler&) = delete;
  // After the context's shutdown the registry no longer knows this holder (nor may be there).
  ~ParkedHandler() override {
    if (registry_) registry_->remove(this);
  }

  void complete(std::error_code ec) override {
    if (!registry_) return;
    std::optional<Handler> handler;
    {
      std::lock_guard lock(registry_->mutex());
      if (handler_) {
        handler.emplace(std::move(*handler_));
        handler_.reset();
      }
    }
    if (handler) post_completion(std::move(*handler), ec);
  }

  // Called by the registry's shutdown, under its lock.
  std::unique_ptr<Abandoned> abandon() override {
    registry_ = nullptr;
    if (!handler_) return nullptr;
    auto handler = std::make_unique<AbandonedHandler<Handler>>(std::move(*handler_));
    handler_.reset();
    return handler;
  }

 private:
  ParkedHandlers* registry_;
  std::optional<Handler> handler_;
};

// The parked operations of one owner, first in first out. Every member function must be
// called with the owner's mutex held.
class WaitList {
 public:
  struct Entry {
    std::unique_ptr<ParkedOp> op;
    std::list<std::shared_ptr<Entry>>::iterator position;
    bool queued = false;
  };
  using Batch = std::vector<std::unique_ptr<ParkedOp>>;

  void push(std::shared_ptr<Entry> entry) {
    auto* raw = entry.get();
    raw->position = entries_.insert(entries_.end(), std::move(entry));
    raw->queued = true;
  }

  // Null when nothing is parked.
  std::unique_ptr<ParkedOp> pop_front() {
    if (entries_.empty()) return nullptr;
    return remove(*entries_.front());
  }

  // Null when the entry has already been taken out (woken or removed before).
  std::unique_ptr<ParkedOp> remove(Entry& entry) {
    if (!entry.queued) return nullptr;
    entry.queued = false;
    auto op = std::move(entry.op);
    entries_.erase(entry.position);
    return op;
  }

  Batch take_all() {
    Batch batch;
    batch.reserve(entries_.size());
    while (auto op = pop_front()) batch.push_back(std::move(op));
    return batch;
  }

  bool empty() const { return entries_.empty(); }

 private:
  std::list<std::shared_ptr<Entry>> entries_;
};

// Completes a batch taken by take_all(); call it after releasing the owner's mutex.
inline void complete_all(WaitList::Batch batch, std::error_code ec = {}) {
  for (auto& op : batch) op->complete(ec);
}

// A claim on one parked entry: cancel() takes the entry out if it is still parked and
// completes it with operation_aborted. Keeps the owner alive while the claim exists.
class ParkTicket {
 public:
  ParkTicket() = default;
  ParkTicket(std::shared_ptr<void> owner, std::mutex& mutex, WaitList& list,
             const std::shared_ptr<WaitList::Entry>& entry)
      : owner_(std::move(owner)), mutex_(&mutex), list_(&list), entry_(entry) {}

  void cancel() {
    auto entry = entry_.lock();
    if (!entry) return;
    std::unique_ptr<ParkedOp> op;
    {
      std::lock_guard lock(*mutex_);
      op = list_->remove(*entry);
    }
    if (op) op->complete(asio::error::operation_aborted);
  }

 private:
  std::shared_ptr<void> owner_;
  std::mutex* mutex_ = nullptr;
  WaitList* list_ = nullptr;
  std::weak_ptr<WaitList::Entry> entry_;
};

// Installed in the waiter's cancellation slot. Every cancellation type is honoured: a parked
// wait has no side effects, so leaving the list satisfies even "total" cancellation.
class CancelParked {
 public:
  explicit CancelParked(ParkTicket ticket) : ticket_(std::move(ticket)) {}
  void operator()(asio::cancellation_type type) {
    if (type != asio::cancellation_type::none) ticket_.cancel();
  }

 private:
  ParkTicket ticket_;
};

// Parks the caller unless `attempt()` returns true. `attempt` runs once, under `mutex`, and may
// change the owner's state (take a lock, say). The operation completes without error when
// `attempt` succeeds at once or when the owner later wakes the entry (the condition may now
// hold: callers re-check), and with operation_aborted when the waiter is cancelled while
// parked. `owner` keeps the state behind `mutex` and `list` alive.
template <class Token, class Attempt>
auto async_park(std::shared_ptr<void> owner, std::mutex& mutex, WaitList& list, Attempt attempt,
                Token&& token) {
  return asio::async_initiate<Token, void(std::error_code)>(
      [owner = std::move(owner), &mutex, &list,
       attempt = std::move(attempt)](auto handler) mutable {
        auto slot = asio::get_associated_cancellation_slot(handler);
        std::unique_lock lock(mutex);
        if (attempt()) {
          lock.unlock();
          post_completion(std::move(handler), {});
          return;
        }
        auto entry = std::make_shared<WaitList::Entry>();
        // Installed before the entry becomes visible: once it is in the list another thread
        // may complete it, and from then on the handler and its slot belong to that thread.
        if (slot.is_connected()) {
          slot.template emplace<CancelParked>(ParkTicket(owner, mutex, list, entry));
        }
        entry->op = std::make_unique<ParkedHandler<decltype(handler)>>(std::move(handler));
        list.push(std::move(entry));
      },
      token);
}

}  // namespace quelmir::runtime::detail
