#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quelmir/ibkr/connect.hpp"
#include "quelmir/log/capture.hpp"
#include "quelmir/runtime/bounded_queue.hpp"
#include "quelmir/runtime/runtime.hpp"
#include "quelmir/runtime/testing.hpp"
#include "sim_process.hpp"

namespace quelmir::ibkr::testing {

using runtime::testing::block_on;

// Takes the next record of a queue, waiting (bounded); std::nullopt at the queue's end.
template <class T>
std::optional<T> receive(const asio::any_io_executor& executor,
                         runtime::QueueReceiver<T>& receiver) {
  return block_on(executor, receiver.receive());
}

inline GatewayTarget sim_args(const SimProcess& sim, std::int32_t client_id = 7) {
  GatewayTarget args;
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
