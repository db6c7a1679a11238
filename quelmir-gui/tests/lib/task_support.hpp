#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <quelmir/runtime/bounded_queue.hpp>
#include <quelmir/runtime/testing.hpp>
#include <utility>
#include <vector>

namespace quelmir::app::testing {

// Queues the records in order from a task, waiting for room as a subscription task does; false
// once the receiving end is gone.
template <class T>
bool send_all(const asio::any_io_executor& executor, runtime::QueueSender<T> tx,
              std::vector<T> records) {
  return runtime::testing::block_on(
      executor, [](runtime::QueueSender<T> tx, std::vector<T> records) -> asio::awaitable<bool> {
        for (auto& record : records) {
          if (!co_await tx.send(std::move(record))) co_return false;
        }
        co_return true;
      }(std::move(tx), std::move(records)));
}

// Queues `records` as one batch, as a subscription task hands on what one read brought.
template <class T>
bool send_batch(const asio::any_io_executor& executor, runtime::QueueSender<T> tx,
                std::vector<T> records) {
  return runtime::testing::block_on(
      executor, [](runtime::QueueSender<T> tx, std::vector<T> records) -> asio::awaitable<bool> {
        co_return co_await tx.send_all(std::move(records));
      }(std::move(tx), std::move(records)));
}

}  // namespace quelmir::app::testing
