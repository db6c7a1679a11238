/*
 * Runs subscription tests against a simulator process: start() launches it and connects the
 * client, depth() and trades() subscribe through that client, and take() collects what arrives.
 * Expectations then come from two places, the captured log and the book the simulator prints. The
 * subscribing and dump helpers use client_ and sim_, so start() has to come first.
 */
#pragma once

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "client_test_support.hpp"
#include "quelmir/book/orderstack.hpp"
#include "quelmir/ibkr/connect.hpp"
#include "quelmir/ibkr/depth_feed.hpp"
#include "quelmir/ibkr/trade_feed.hpp"

namespace quelmir::ibkr::testing {

// A connected client against one simulator, for the subscription tests.
class FeedTest : public ClientTest {
 protected:
  void start(std::vector<std::string> sim_options, ClientOptions options = {}) {
    sim_.emplace(std::move(sim_options));
    auto connected = block_on(executor(), connect(executor(), sim_args(*sim_), options));
    // ASSERT_TRUE needs a function returning void, so start() hands over its results through sim_
    // and client_.
    ASSERT_TRUE(connected) << connected.error().message;
    client_ = std::move(*connected);
  }

  // Receivers local to the test body are gone by now, and a test that never called start() has no
  // simulator to finish.
  void TearDown() override {
    client_.reset();
    if (sim_) finish_subscriptions(*sim_);
  }

  runtime::QueueReceiver<DepthUpdate> depth(std::int32_t rows = 10) {
    return block_on(executor(), subscribe_depth(client_, stock_instrument("AAPL"), rows));
  }

  runtime::QueueReceiver<TradeUpdate> trades() {
    return block_on(executor(), subscribe_trades(client_, stock_instrument("AAPL"), pacer_));
  }

  // Stops early once receive() yields nothing, so callers check the size: asked for 40 records
  // from a stream that ends after 5, it returns 5.
  template <class T>
  std::vector<T> take(runtime::QueueReceiver<T>& receiver, std::size_t count) {
    std::vector<T> records;
    while (records.size() < count) {
      auto record = receive(executor(), receiver);
      if (!record) break;
      records.push_back(std::move(*record));
    }
    return records;
  }

  bool logged(std::string_view level, std::string_view message) {
    return log_.wait_for([&](const std::vector<log::LogEntry>& entries) {
      for (const auto& e : entries) {
        if (e.level == level && e.message == message) return true;
      }
      return false;
    });
  }

  bool logged_containing(std::string_view level, std::string_view part) {
    return log_.wait_for([&](const std::vector<log::LogEntry>& entries) {
      for (const auto& e : entries) {
        if (e.level == level && e.message.find(part) != std::string::npos) return true;
      }
      return false;
    });
  }

  // The rows the simulator printed with --dump-book when its depth stream stopped (the
  // stream of `req_id` only, when given).
  Orderstack dumped_book(std::optional<std::int32_t> req_id = std::nullopt) {
    // Without `req_id` the rows of every dump land in this one book, which suits tests with a
    // single depth stream.
    Orderstack book;
    EXPECT_TRUE(
        sim_->wait_for_stdout(req_id ? fmt::format("\"req_id\":{}", *req_id) : "\"req_id\""));
    for (const auto& line : sim_->stdout_lines()) {
      if (line.find("\"req_id\"") == std::string::npos) continue;
      const auto dump = nlohmann::json::parse(line);
      // The wait matches text, where 2 also fits the start of 20; this compares the whole number.
      if (req_id && dump.at("req_id") != *req_id) continue;
      for (auto [key, rows] : {std::pair{"bids", &book.bids}, std::pair{"asks", &book.asks}}) {
        for (const auto& row : dump.at(key)) {
          // A dump row holds price, size, then text, while BookRow takes the text first.
          rows->push_back(BookRow{row.at(2).get<std::string>(), row.at(0).get<double>(),
                                  row.at(1).get<std::int64_t>()});
        }
      }
    }
    return book;
  }

  static Orderstack applied(const std::vector<DepthUpdate>& updates) {
    Orderstack book;
    for (const auto& update : updates) book.apply_update(update);
    return book;
  }

  // The book built from `updates` holds exactly the simulator's rows, row for row.
  void expect_book_matches_dump(const std::vector<DepthUpdate>& updates) {
    const auto book = applied(updates);
    const auto expected = dumped_book();
    EXPECT_EQ(book.bids, expected.bids);
    EXPECT_EQ(book.asks, expected.asks);
    // Two empty books would compare equal, so at least one side must have rows.
    EXPECT_FALSE(book.bids.empty() && book.asks.empty());
    EXPECT_EQ(book.anomalies, RowAnomalies{}) << "the gateway named only rows its list had";
  }

  std::optional<SimProcess> sim_;
  std::shared_ptr<Client> client_;
  // One per test, as one per viewer process.
  std::shared_ptr<TickByTickPacer> pacer_ = std::make_shared<TickByTickPacer>();
};

}  // namespace quelmir::ibkr::testing
