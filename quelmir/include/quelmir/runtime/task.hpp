#pragma once

// Spawning tasks: coroutines run by the runtime, with a handle to cancel them and wait for them.
//
//   auto handle = quelmir::runtime::spawn(runtime.executor(), depth_forwarding(...));
//   ...
//   handle.cancel();                       // asks it to end
//   auto outcome = co_await handle.join(); // waits until it has ended, however it ended
//
// Each spawned task runs on its own strand of the given executor, so it never runs on two
// threads at once and its cancellation is delivered on the thread that runs it. Coroutines
// that are spawned take their arguments by value: the caller's references do not live long
// enough.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "quelmir/runtime/detail/event.hpp"

namespace quelmir::runtime {

namespace detail {

// True when `error` is the operation_aborted that a cancelled wait throws.
bool is_cancellation(const std::exception_ptr& error);

// Writes the failure of a detached task to standard error and terminates the process.
[[noreturn]] void detached_task_failed(std::exception_ptr error) noexcept;

}  // namespace detail

// How a task ended: with a value (ok), or with an exception, which is the operation_aborted
// system_error when the task ended because it was cancelled.
template <class T>
class TaskOutcome {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

 public:
  static TaskOutcome success(Stored value) { return TaskOutcome(std::move(value), nullptr); }
  static TaskOutcome failure(std::exception_ptr error) {
    return TaskOutcome(std::nullopt, std::move(error));
  }

  bool ok() const { return error_ == nullptr; }
  // Ended by cancellation (operation_aborted escaped the task).
  bool cancelled() const { return cancelled_; }
  // The exception that ended the task; null when ok().
  const std::exception_ptr& exception() const { return error_; }

  // The task's result; rethrows the task's exception when it failed.
  template <class U = T>
  requires(!std::is_void_v<U>) U& value() {
    if (error_) std::rethrow_exception(error_);
    return *value_;
  }

 private:
  TaskOutcome(std::optional<Stored> value, std::exception_ptr error)
      : value_(std::move(value)),
        error_(std::move(error)),
        cancelled_(detail::is_cancellation(error_)) {}

  std::optional<Stored> value_;
  std::exception_ptr error_;
  bool cancelled_;
};

namespace detail {

template <class T>
struct TaskState {
  explicit TaskState(asio::strand<asio::any_io_executor> strand) : strand(std::move(strand)) {}

  asio::strand<asio::any_io_executor> strand;
  asio::cancellation_signal cancel;  // emitted only on `strand`, where the task runs
  std::shared_ptr<Event> done = Event::create();
  std::mutex mutex;
  std::optional<TaskOutcome<T>> outcome;
};

template <class T>
asio::awaitable<void> run_task(asio::awaitable<T> task, std::shared_ptr<TaskState<T>> state) {
  std::optional<TaskOutcome<T>> outcome;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      outcome = TaskOutcome<T>::success({});
    } else {
      outcome = TaskOutcome<T>::success(co_await std::move(task));
    }
  } catch (...) {
    outcome = TaskOutcome<T>::failure(std::current_exception());
  }
  std::lock_guard lock(state->mutex);
  state->outcome = std::move(outcome);
}

}  // namespace detail

// The handle of a spawned task. Move-only. Destroying it detaches the task (it runs on; its
// outcome is discarded); it does not cancel it.
template <class T>
class TaskHandle {
 public:
  // Asks the task to end: Asio terminal cancellation is delivered to whatever the task is
  // waiting for (or to its next wait), which then throws operation_aborted. A task that
  // catches that exception may go on. No effect on a finished task. Callable from any thread.
  void cancel() const {
    asio::post(state_->strand,
               [state = state_] { state->cancel.emit(asio::cancellation_type::terminal); });
  }

  // Waits, without holding a thread, until the task has finished (normally, by an exception or
  // by cancellation); at once if it already has. For a move-only T only the first join gets
  // the value. Throws operation_aborted if the joining task is cancelled while it waits.
  asio::awaitable<TaskOutcome<T>> join() {
    co_await state_->done->async_wait(asio::use_awaitable);
    std::lock_guard lock(state_->mutex);
    if constexpr (std::is_copy_constructible_v<TaskOutcome<T>>) {
      co_return *state_->outcome;
    } else {
      co_return std::move(*state_->outcome);
    }
  }

  // True once the task has finished and its frame is gone.
  bool finished() const { return state_->done->is_set(); }

 private:
  template <class U>
  friend TaskHandle<U> spawn(const asio::any_io_executor& executor, asio::awaitable<U> task);
  explicit TaskHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::TaskState<T>> state_;
};

// Starts `task` on a new strand of `executor` and returns its handle.
template <class T>
TaskHandle<T> spawn(const asio::any_io_executor& executor, asio::awaitable<T> task) {
  auto state = std::make_shared<detail::TaskState<T>>(asio::make_strand(executor));
  asio::co_spawn(state->strand, detail::run_task(std::move(task), state),
                 asio::bind_cancellation_slot(state->cancel.slot(),
                                              [state](std::exception_ptr) { state->done->set(); }));
  return TaskHandle<T>(std::move(state));
}

// Starts `task` with nobody to wait for it or cancel it. An exception escaping it is a bug
// (expected failures travel as values): it is written to standard error and the process is
// terminated (std::terminate), never swallowed.
inline void spawn_detached(const asio::any_io_executor& executor, asio::awaitable<void> task) {
  asio::co_spawn(executor, std::move(task), [](std::exception_ptr error) {
    if (error) detail::detached_task_failed(error);
  });
}

}  // namespace quelmir::runtime
