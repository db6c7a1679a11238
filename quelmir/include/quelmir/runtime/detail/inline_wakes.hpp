#pragma once

// Wake-ups run where a hand-over chain began, instead of one scheduler handler each.
//
// A wake-up is normally posted to its waiter's executor. On a feed every read of the socket
// wakes the subscription task, which wakes the forwarding task: two more trips through the
// scheduler per read, each costing more than the records they carry. Inside an InlineWakes
// scope the wake-ups this thread causes are gathered instead, and run() runs them one after
// another once the owner of the scope has finished its own step, each through dispatch on the
// waiter's own executor: inline when that executor may run here (its strand is free), queued
// as before when it may not. A wake-up still never runs inside a lock or inside the call that
// caused it; what a woken task wakes in turn is gathered too, up to a bound that keeps one
// chain from holding the thread.
//
//   runtime::detail::InlineWakes wakes;
//   handle(bytes);   // completes some waits: gathered, not posted
//   wakes.run();     // the woken tasks run now, here

#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <utility>

namespace quelmir::runtime::detail {

class InlineWakes {
 public:
  // What one chain may run here; the rest is posted.
  static constexpr std::size_t kMaxInline = 256;

  InlineWakes() : outer_(current_) { current_ = this; }
  // What run() did not reach is posted as usual.
  ~InlineWakes() {
    current_ = outer_;
    for (auto& wake : gathered_) wake->post();
  }
  InlineWakes(const InlineWakes&) = delete;
  InlineWakes& operator=(const InlineWakes&) = delete;

  // The scope this thread is in, if any.
  static InlineWakes* current() { return current_; }

  template <class Executor, class Function>
  void add(Executor executor, Function function) {
    gathered_.push_back(
        std::make_unique<Gathered<Executor, Function>>(std::move(executor), std::move(function)));
  }

  void run() {
    for (std::size_t ran = 0; !gathered_.empty(); ++ran) {
      auto wake = std::move(gathered_.front());
      gathered_.pop_front();
      if (ran < kMaxInline) {
        wake->dispatch();
      } else {
        wake->post();
      }
    }
  }

 private:
  struct Wake {
    virtual ~Wake() = default;
    virtual void dispatch() = 0;
    virtual void post() = 0;
  };

  template <class Executor, class Function>
  struct Gathered final : Wake {
    Gathered(Executor executor, Function function)
        : executor(std::move(executor)), function(std::move(function)) {}
    void dispatch() override {
      try {
        asio::dispatch(executor, std::move(function));
      } catch (...) {
        // A handler's failure belongs to its executor's run(), as it would have when posted,
        // not to the step that woke it.
        asio::post(executor,
                   [failure = std::current_exception()] { std::rethrow_exception(failure); });
      }
    }
    void post() override { asio::post(executor, std::move(function)); }

    Executor executor;
    Function function;
  };

  static inline thread_local InlineWakes* current_ = nullptr;
  InlineWakes* outer_;
  std::deque<std::unique_ptr<Wake>> gathered_;
};

}  // namespace quelmir::runtime::detail
