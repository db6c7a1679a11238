#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "quelmir/config/args.hpp"
#include "quelmir/log/capture.hpp"
#include "quelmir/runtime/bounded_queue.hpp"
#include "quelmir/runtime/runtime.hpp"
#include "sim_process.hpp"

namespace quelmir::ibkr::testing {

// Runs `task` on the runtime and waits (bounded) for its result on the test thread.
template <class T>
T block_on(const asio::any_io_executor& executor, asio::awaitable<T> task,
           std::chrono::seconds timeout = std::chrono::seconds(60)) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  asio::co_spawn(
      executor,
      [](asio::awaitable<T> task,
         std::shared_ptr<std::promise<T>> promise) -> asio::awaitable<void> {
        promise->set_value(co_await std::move(task));
      }(std::move(task), promise),
      [promise](std::exception_ptr error) {
        if (error) promise->set_exception(error);
      });
  if (future.wait_for(timeout) != std::future_status::ready) {
    throw std::runtime_error("the task did not finish in time");
  }
  return future.get();
}

// Takes the next record of a queue, waiting (bounded); std::nullopt at the queue's end.
template <class T>
std::optional<T> receive(const asio::any_io_executor& executor,
                         runtime::QueueReceiver<T>& receiver) {
  return block_on(executor, receiver.receive());
}

inline Args sim_args(const SimProcess& sim, std::int32_t client_id = 7) {
  Args args;
  args.host = "127.0.0.1";
  args.port = sim.port();
  args.client_id = client_id;
  return args;
}

inline std::size_t count_containing(const std::vector<std::string>& lines,
                                    std::string_view needle) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
    return line.find(needle) != std::string::npos;
  }));
}

// Every client test: a runtime, a log capture, and at the end the subscription tasks it
// started seen to their end before the runtime goes (stopping the simulator ends them).
class ClientTest : public ::testing::Test {
 protected:
  void finish_subscriptions(SimProcess& sim) {
    sim.stop();
    const bool ended = log_.wait_for([](const std::vector<log::LogEntry>& entries) {
      std::vector<std::string> messages;
      for (const auto& e : entries) messages.push_back(e.message);
      return count_containing(messages, "Market depth stream ended") >=
                 count_containing(messages, "Market depth subscription active") &&
             count_containing(messages, "Trade tick stream ended") >=
                 count_containing(messages, "Trade tick subscription active");
    });
    EXPECT_TRUE(ended) << "a subscription task did not end";
  }

  asio::any_io_executor executor() { return runtime_.executor(); }

  runtime::Runtime runtime_{2};
  log::LogCapture log_;
};

}  // namespace quelmir::ibkr::testing
