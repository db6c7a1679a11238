#include <gtest/gtest.h>

#include "feed_test_support.hpp"

namespace quelmir::ibkr {
namespace {

using testing::block_on;
using testing::SimProcess;

constexpr std::size_t kDepthUpdates = 300;
constexpr std::size_t kTrades = 40;

// What one client saw of AAPL: the depth rows and the tape, as the viewer takes them.
struct Watched {
  std::vector<DepthUpdate> depth;
  std::vector<TradeUpdate> trades;
};

class RecordReplayTest : public testing::FeedTest {
 protected:
  // `trades_first` turns the order of the requests round, and with it their request ids.
  Watched watch(SimProcess& server, bool trades_first = false) {
    auto connected = block_on(executor(), connect(executor(), testing::sim_args(server)));
    EXPECT_TRUE(connected) << connected.error().message;
    if (!connected) return {};
    client_ = std::move(*connected);
    Watched seen;
    {
      std::optional<runtime::QueueReceiver<TradeUpdate>> trades_rx;
      if (trades_first) trades_rx.emplace(trades());
      auto depth_rx = depth(10);
      if (!trades_first) trades_rx.emplace(trades());
      seen.depth = take(depth_rx, kDepthUpdates);
      seen.trades = take(*trades_rx, kTrades);
    }
    // A trade's place among the rows is its connection's own: the replay's pace interleaves the
    // two streams its own way, and the tape is the same without it; so is its time of arrival.
    for (auto& trade : seen.trades) {
      trade.arrival = {};
      trade.arrived_ms = 0;
    }
    client_.reset();
    return seen;
  }
};

// The viewer's client watches the simulator through the recording proxy, then watches the
// replay of that recording, asking in another order: both build the same book, row for row,
// and the same tape.
TEST_F(RecordReplayTest, ReplayGivesTheClientTheLiveBookAndTape) {
  testing::ScenarioFile recording("");
  SimProcess gateway({"--rate", "0", "--seed", "5", "--depth-messages",
                      std::to_string(kDepthUpdates), "--trade-messages", std::to_string(kTrades)});
  Watched live;
  {
    SimProcess proxy(
        {"--upstream", fmt::format("127.0.0.1:{}", gateway.port()), "--record", recording.path()});
    live = watch(proxy);
    // Each frame is on file once the proxy has passed it on; the close marks the last.
    ASSERT_TRUE(proxy.wait_for_stderr("conn 1 closed"));
  }
  ASSERT_EQ(live.depth.size(), kDepthUpdates);
  ASSERT_EQ(live.trades.size(), kTrades);

  SimProcess replay({"--replay", recording.path()});
  const auto replayed = watch(replay, true);
  ASSERT_EQ(replayed.depth.size(), kDepthUpdates);
  const auto live_book = applied(live.depth);
  const auto replayed_book = applied(replayed.depth);
  EXPECT_FALSE(live_book.bids.empty() || live_book.asks.empty());
  EXPECT_EQ(replayed_book.bids, live_book.bids);
  EXPECT_EQ(replayed_book.asks, live_book.asks);
  EXPECT_EQ(replayed.trades, live.trades);
  EXPECT_TRUE(replay.wait_for_stderr("replaying " + recording.path()));
  finish_subscriptions(replay);
}

}  // namespace
}  // namespace quelmir::ibkr
