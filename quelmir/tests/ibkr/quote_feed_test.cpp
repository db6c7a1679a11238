#include "quelmir/ibkr/quote_feed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "feed_test_support.hpp"
#include "quelmir/ibkr/tick_types.hpp"

namespace quelmir::ibkr {
namespace {

using testing::block_on;

class QuoteFeedTest : public testing::FeedTest {
 protected:
  runtime::QueueReceiver<QuoteTick> quotes() {
    return block_on(executor(), subscribe_quotes(client_, stock_instrument("AAPL")));
  }

  // Takes ticks until one satisfies `wanted` or the queue ends; all taken, in order.
  template <class Wanted>
  std::vector<QuoteTick> take_until(runtime::QueueReceiver<QuoteTick>& receiver, Wanted wanted) {
    std::vector<QuoteTick> ticks;
    while (auto tick = testing::receive(executor(), receiver)) {
      ticks.push_back(std::move(*tick));
      if (wanted(ticks.back())) break;
    }
    return ticks;
  }

  static bool is_number(const QuoteTick& tick, std::int32_t type) {
    const auto* number = std::get_if<QuoteNumber>(&tick);
    return number && number->tick_type == type;
  }
};

TEST_F(QuoteFeedTest, ALiveLineAndItsCancel) {
  start({"--rate", "100"});
  auto receiver = quotes();
  const auto ticks =
      take_until(receiver, [](const QuoteTick& t) { return is_number(t, tick_type::volume); });
  ASSERT_TRUE(!ticks.empty() && is_number(ticks.back(), tick_type::volume));
  EXPECT_TRUE(sim_->wait_for_stderr("recv REQ_MARKET_DATA_TYPE type=1"));
  EXPECT_TRUE(sim_->wait_for_stderr("recv REQ_MKT_DATA req_id=1 symbol=AAPL generic=233"));
  EXPECT_TRUE(logged("INFO", "Quote line active for AAPL"));
  // Letting go of the queue cancels the line at the gateway.
  { auto gone = std::move(receiver); }
  EXPECT_TRUE(sim_->wait_for_stderr("recv CANCEL_MKT_DATA req_id=1"));
  EXPECT_TRUE(logged("WARN", "Quote line ended for AAPL"));
}

// Live figures refused: the line says so, asks again for delayed ones and gets them.
TEST_F(QuoteFeedTest, LiveRefusedAsksForDelayed) {
  start({"--rate", "100", "--quote-permission", "delayed"});
  auto receiver = quotes();
  const auto ticks = take_until(
      receiver, [](const QuoteTick& t) { return is_number(t, tick_type::delayed_last); });
  ASSERT_TRUE(!ticks.empty() && is_number(ticks.back(), tick_type::delayed_last));
  EXPECT_TRUE(std::holds_alternative<QuoteDelayed>(ticks.front()));
  EXPECT_TRUE(std::none_of(ticks.begin(), ticks.end(),
                           [](const QuoteTick& t) { return is_number(t, tick_type::last); }));
  EXPECT_TRUE(sim_->wait_for_stderr("recv REQ_MARKET_DATA_TYPE type=3"));
  EXPECT_TRUE(logged("WARN", "Live quotes for AAPL are not permitted; requesting delayed ones"));
  // The simulator's log trails the client's through a pipe: wait for the requests' lines.
  EXPECT_TRUE(sim_->wait_for_stderr_count("recv REQ_MKT_DATA ", 2));
  EXPECT_EQ(testing::count_containing(sim_->stderr_lines(), "recv REQ_MKT_DATA "), 2u);
}

// Neither live nor delayed figures: the line ends with the gateway's reason, asked twice only.
TEST_F(QuoteFeedTest, NoQuotesEndTheLineWithTheReason) {
  start({"--rate", "100", "--quote-permission", "none"});
  auto receiver = quotes();
  const auto ticks = take_until(receiver, [](const QuoteTick&) { return false; });
  ASSERT_FALSE(ticks.empty());
  const auto* refused = std::get_if<QuoteRefused>(&ticks.back());
  ASSERT_NE(refused, nullptr);
  EXPECT_FALSE(refused->reason.empty());
  EXPECT_TRUE(logged("WARN", "Quote line ended for AAPL"));
  // The simulator's log trails the client's through a pipe: wait for the requests' lines.
  EXPECT_TRUE(sim_->wait_for_stderr_count("recv REQ_MKT_DATA ", 2));
  EXPECT_EQ(testing::count_containing(sim_->stderr_lines(), "recv REQ_MKT_DATA "), 2u);
}

}  // namespace
}  // namespace quelmir::ibkr
