#pragma once

// Test helpers for code built on the task runtime (target quelmir::runtime_testing): running a
// coroutine from the test thread with a generous upper bound, and driving a single-threaded
// io_context until nothing can progress ("start, check not completed, run, check").

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace quelmir::runtime::testing {

// Far above anything a healthy run needs, even under ThreadSanitizer on a loaded machine.
inline constexpr std::chrono::seconds kLimit{60};

// Runs `task` on `executor` and blocks the test thread until it ends; rethrows its exception.
// A task that has not ended within kLimit aborts the test binary (a hang, reported as such).
template <class T>
T block_on(const asio::any_io_executor& executor, asio::awaitable<T> task) {
  std::promise<T> promise;
  auto future = promise.get_future();
  asio::co_spawn(
      executor,
      [](asio::awaitable<T> task, std::promise<T> promise) -> asio::awaitable<void> {
        try {
          if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            promise.set_value();
          } else {
            promise.set_value(co_await std::move(task));
          }
        } catch (...) {
          promise.set_exception(std::current_exception());
        }
      }(std::move(task), std::move(promise)),
      asio::detached);
  if (future.wait_for(kLimit) != std::future_status::ready) {
    std::fprintf(stderr, "a task did not end within %lld s\n",
                 static_cast<long long>(kLimit.count()));
    std::abort();
  }
  return future.get();
}

// Runs the ready handlers of a single-threaded context until none is left, so every task is
// either finished or waiting. (run() would not return: a spawned task that waits still counts
// as work for its context.)
inline void run_until_idle(asio::io_context& context) {
  context.restart();
  while (context.poll() > 0) {
  }
}

// Runs `task` on a single-threaded context until nothing can progress; returns its result, or
// std::nullopt when it is still waiting then.
template <class T>
std::optional<T> run_until_idle(asio::io_context& context, asio::awaitable<T> task) {
  auto result = std::make_shared<std::optional<T>>();
  asio::co_spawn(
      context,
      [](asio::awaitable<T> task,
         std::shared_ptr<std::optional<T>> result) -> asio::awaitable<void> {
        result->emplace(co_await std::move(task));
      }(std::move(task), result),
      asio::detached);
  run_until_idle(context);
  return *result;
}

// Lets other tasks run before continuing.
inline asio::awaitable<void> yield() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

}  // namespace quelmir::runtime::testing
