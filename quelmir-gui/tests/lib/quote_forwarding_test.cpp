#include "quote_forwarding.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "depth_forwarding.hpp"
#include "events.hpp"
#include "fake_app_handle.hpp"
#include "field_access.hpp"
#include "quelmir/runtime/runtime.hpp"
#include "quelmir/runtime/task.hpp"
#include "task_support.hpp"

namespace quelmir::app {
namespace {

using runtime::testing::block_on;
using testing::FakeAppHandle;
using testing::Record;

constexpr FeedNumber kFeed = 4;
// Several snapshot ticks: time for an event that must not come to show.
constexpr auto kQuietSpell =
    std::chrono::duration_cast<std::chrono::milliseconds>(4 * kSnapshotPeriod);

// Runs the quote task on a hand-fed queue and records what it sends.
class QuoteForwarding : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!task_) return;
    shutdown_.sender.send(true);
    task_->cancel();
    join();
  }

  asio::any_io_executor executor() { return runtime_.executor(); }

  void start() {
    task_.emplace(runtime::spawn(
        executor(),
        ibkr_quote_background(app_, state_, kFeed, std::move(queue_.receiver), shutdown_.receiver,
                              venues_.receiver, QuoteLine::kSharesPerStockVolumeUnit)));
  }

  bool feed(std::vector<QuoteTick> ticks) {
    return testing::send_all(executor(), *quote_tx_, std::move(ticks));
  }

  runtime::TaskOutcome<void> join() {
    auto outcome = block_on(executor(), task_->join());
    task_.reset();
    return outcome;
  }

  std::vector<Json> quotes() const { return app_->record().payloads(kQuoteUpdateEvent); }
  bool wait_for_quote(const QuoteUpdatePayload& wanted) const {
    return app_->wait_for([&](const Record& r) {
      const auto sent = r.payloads(kQuoteUpdateEvent);
      return !sent.empty() && sent.back() == to_json(wanted);
    });
  }
  bool quiet_after(std::size_t events) const {
    return !app_->wait_for([&](const Record& r) { return r.events.size() > events; }, kQuietSpell);
  }

  runtime::Runtime runtime_;
  std::shared_ptr<FakeAppHandle> app_ = std::make_shared<FakeAppHandle>();
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>(Args{});
  runtime::BoundedQueue<QuoteTick> queue_ = runtime::make_bounded_queue<QuoteTick>(1000);
  std::optional<runtime::QueueSender<QuoteTick>> quote_tx_{std::move(queue_.sender)};
  runtime::Watch<bool> shutdown_ = runtime::make_watch(false);
  runtime::Watch<std::optional<ibkr::MarketVenues>> venues_ =
      runtime::make_watch(std::optional<ibkr::MarketVenues>{});
  std::optional<runtime::TaskHandle<void>> task_;
};

// The line goes out at a snapshot tick, once per change however many ticks made it, and a tick
// that changes nothing sends nothing.
TEST_F(QuoteForwarding, TheLineIsSentAtTicksOnlyWhenItChanged) {
  start();
  ASSERT_TRUE(app_->wait_for_count(kQuoteUpdateEvent, 1));
  EXPECT_EQ(quotes().front(), to_json(QuoteUpdatePayload{}));
  EXPECT_TRUE(quiet_after(1));

  const auto began = std::chrono::steady_clock::now();
  std::vector<QuoteTick> burst{QuoteNumber{9, 100.0}};
  for (int i = 1; i <= 500; ++i) burst.emplace_back(QuoteNumber{4, 100.0 + i * 0.01});
  ASSERT_TRUE(feed(burst));
  QuoteUpdatePayload expected;
  expected.last = 105.0;
  expected.prior_close = 100.0;
  expected.change = 105.0 - 100.0;
  expected.change_pct = (105.0 - 100.0) / 100.0 * 100;
  ASSERT_TRUE(wait_for_quote(expected));
  // One line per snapshot tick at most, however fast the ticks came: the empty line, and one
  // for each tick since (the first due at once).
  const auto ticks_since = (std::chrono::steady_clock::now() - began) / kSnapshotPeriod + 1;
  EXPECT_LE(quotes().size(), static_cast<std::size_t>(ticks_since) + 1);
  const std::size_t sent = app_->record().events.size();
  ASSERT_TRUE(feed({QuoteNumber{4, 105.0}, QuoteNumber{1, 104.99}}));
  EXPECT_TRUE(quiet_after(sent));
  EXPECT_EQ(block_on(executor(), load(state_->quote)), expected);
  for (const auto& e : app_->record().events) EXPECT_EQ(e.feed, kFeed) << e;
}

// A halt reaches the page on the quote line and is lifted there; the feed's health is not
// the quote line's to change.
TEST_F(QuoteForwarding, AHaltIsShownAndLifted) {
  start();
  ASSERT_TRUE(feed({QuoteNumber{4, 10.0}, QuoteNumber{49, 1}}));
  QuoteUpdatePayload halted;
  halted.last = 10.0;
  halted.halt = HaltState::halted;
  ASSERT_TRUE(wait_for_quote(halted));
  ASSERT_TRUE(feed({QuoteNumber{49, 0}}));
  QuoteUpdatePayload trading = halted;
  trading.halt = HaltState::none;
  ASSERT_TRUE(wait_for_quote(trading));
  EXPECT_EQ(app_->record().count(kFeedHealthEvent), 0u);
}

// The quote stream's end does not end the task: a refused line says why, and the venues still
// reach the page.
TEST_F(QuoteForwarding, ARefusedLineEndsTheStreamNotTheTask) {
  start();
  ASSERT_TRUE(feed({QuoteNumber{68, 10.0}, QuoteRefused{"Delayed market data is not enabled"}}));
  quote_tx_.reset();
  QuoteUpdatePayload refused;
  refused.data_type = QuoteDataType::refused;
  refused.reason = "Delayed market data is not enabled";
  ASSERT_TRUE(wait_for_quote(refused));

  const ibkr::MarketVenues venues{{"IEX"}, {"BYX"}, {"NYSENAT"}};
  venues_.sender.send(venues);
  ASSERT_TRUE(app_->wait_for_count(kMarketAccessEvent, 1));
  MarketAccessPayload access;
  access.venues = venues;
  EXPECT_EQ(app_->record().payloads(kMarketAccessEvent).back(), to_json(access));
  EXPECT_EQ(block_on(executor(), load(state_->access)), access);
  // The same list again is no news.
  venues_.sender.send(venues);
  EXPECT_TRUE(quiet_after(app_->record().events.size()));

  shutdown_.sender.send(true);
  ASSERT_TRUE(join().ok());
}

// A list the connection had before the task started reaches the page too.
TEST_F(QuoteForwarding, AListFromBeforeTheStartIsSent) {
  venues_.sender.send(ibkr::MarketVenues{{"IEX"}, {}, {}});
  start();
  ASSERT_TRUE(app_->wait_for_count(kMarketAccessEvent, 1));
}

}  // namespace
}  // namespace quelmir::app
