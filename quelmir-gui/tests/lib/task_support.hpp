#pragma once

#include "fake_app_handle.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <quelmir/runtime/bounded_queue.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <type_traits>
#include <utility>
#include <vector>

namespace quelmir::app::testing {

// Runs `task` on `executor` and blocks the test thread until it ends; rethrows its exception.
// A task still running after kPatience aborts the test binary: a hang, reported as one.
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
  if (future.wait_for(kPatience) != std::future_status::ready) {
    std::fprintf(stderr, "a task did not end within %lld s\n",
                 static_cast<long long>(kPatience.count()));
    std::abort();
  }
  return future.get();
}

// Queues the records in order from a task, waiting for room as a subscription task does; false
// once the receiving end is gone.
template <class T>
bool send_all(const asio::any_io_executor& executor, runtime::QueueSender<T> tx,
              std::vector<T> records) {
  return block_on(executor, [](runtime::QueueSender<T> tx,
                               std::vector<T> records) -> asio::awaitable<bool> {
    for (auto& record : records) {
      if (!co_await tx.send(std::move(record))) co_return false;
    }
    co_return true;
  }(std::move(tx), std::move(records)));
}

}  // namespace quelmir::app::testing
