// The feed commands end to end: the headless core against the simulated gateway on loopback.
#include "feed_commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_state.hpp"
#include "depth_rows.hpp"
#include "events.hpp"
#include "fake_app_handle.hpp"
#include "feed.hpp"
#include "field_access.hpp"
#include "quelmir/ibkr/client_errc.hpp"
#include "quelmir/log/capture.hpp"
#include "quelmir/runtime/runtime.hpp"
#include "sim_process.hpp"
#include "state_commands.hpp"
#include "task_support.hpp"

namespace quelmir::app {
namespace {

using ibkr::testing::SimProcess;
using runtime::testing::block_on;
using testing::FakeAppHandle;
using testing::Record;

// Nothing listens on port 1 of loopback: the connection is refused at once.
constexpr std::uint16_t kClosedPort = 1;

// Long enough for a wrongly started connect to reach the gateway, or for stray events to
// come. Only used to show that something does NOT happen: a slow machine can make such a
// check pass without proof, never fail without cause.
constexpr std::chrono::milliseconds kQuietSpell{400};

const FeedHealthPayload kLive{"live"};
const FeedHealthPayload kConnecting{"connecting"};
const Json kEmptyBook = to_json(DepthUpdatePayload{});
// The simulator's AAPL as its contract details give it.
const CompanyInfoPayload kAppleInfo = [] {
  CompanyInfoPayload info{"APPLE INC", "Technology", "Computers", "US/Eastern"};
  info.min_tick = 0.01;
  return info;
}();

Json status(bool connected, std::optional<std::string> symbol, std::int32_t rows,
            std::optional<std::string> gateway = std::nullopt,
            std::optional<std::string> instrument = std::nullopt) {
  return to_json(ConnectionStatusPayload{connected, std::move(symbol), rows, std::move(gateway),
                                         std::move(instrument)});
}

std::size_t count_lines(const std::vector<std::string>& lines, std::string_view needle) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
    return line.find(needle) != std::string::npos;
  }));
}

// The last value of `key` in a sim line "... key=VALUE ..." that contains `needle`.
std::string field_of(const std::vector<std::string>& lines, std::string_view needle,
                     std::string_view key) {
  std::string found;
  for (const auto& line : lines) {
    if (line.find(needle) == std::string::npos) continue;
    const auto at = line.find(std::string(key) + "=");
    if (at == std::string::npos) continue;
    const auto start = at + key.size() + 1;
    found = line.substr(start, line.find(' ', start) - start);
  }
  return found;
}

// Each subscription task logs a line when it becomes active and another when it ends.
bool every_subscription_ended(const std::vector<log::LogEntry>& entries) {
  long open = 0;
  for (const auto& e : entries) {
    if (e.message.find(" subscription active for ") != std::string::npos) ++open;
    if (e.message.find(" stream ended for ") != std::string::npos) --open;
  }
  return open <= 0;
}

class FeedCommands : public ::testing::Test {
 protected:
  void TearDown() override {
    // The forwarding tasks must be gone before the runtime; the subscriptions follow the sim.
    // A feed start still under way (the start-up connect) finishes first.
    if (state_) {
      block_on(executor(), [](std::shared_ptr<AppState> state) -> asio::awaitable<void> {
        auto no_start = co_await state->connect_lock.lock();
        co_await disconnect_inner(state);
      }(state_));
    }
    sim_.reset();
    // A subscription task waits in the client until the closed connection reaches it, and the
    // runtime must outlive it: a task still parked there would be leaked with the runtime.
    EXPECT_TRUE(logs_.wait_for(every_subscription_ended, testing::kPatience))
        << "a subscription task did not end";
  }

  // Depth at 200 messages a second, trades at about 10.
  void start_sim(std::vector<std::string> options = {"--rate", "200"}) {
    sim_ = std::make_unique<SimProcess>(std::move(options));
    make_state(sim_->port());
  }

  void make_state(std::uint16_t port, std::uint64_t depth = Args{}.depth) {
    Args args;
    args.port = port;
    args.depth = depth;
    state_ = std::make_shared<AppState>(args);
  }

  asio::any_io_executor executor() { return runtime_.executor(); }

  Result<void> connect(std::string symbol) {
    return block_on(executor(), app::connect(app_, state_, std::move(symbol)));
  }
  Result<void> disconnect() { return block_on(executor(), app::disconnect(app_, state_)); }
  Result<void> set_depth(std::uint64_t depth) {
    return block_on(executor(), app::set_depth(app_, state_, depth));
  }
  StatePayload state() { return block_on(executor(), get_state(state_)); }
  // The state but for the quote line and the market access, which come as the feed's streams
  // answer, in their own time.
  StatePayload state_but_market() {
    StatePayload payload = state();
    payload.quote.reset();
    payload.access.reset();
    return payload;
  }

  Record record() const { return app_->record(); }
  std::vector<Json> statuses() const { return record().payloads(kConnectionStatusEvent); }
  Json last_book() const {
    const auto books = record().payloads(kDepthUpdateEvent);
    return books.empty() ? Json() : books.back();
  }
  // A feed that went live on the simulator, as the page is told of it.
  // The simulator says what it is, and the page hears it with the address; a stock is the
  // instrument its symbol names.
  Json live_status(std::optional<std::string> symbol, std::int32_t rows) const {
    auto instrument = symbol;
    return status(true, std::move(symbol), rows,
                  "127.0.0.1:" + std::to_string(sim_->port()) + ", simulated",
                  std::move(instrument));
  }

  // Waits until the feed delivers both a book snapshot and a trade after the first `skip`
  // events.
  bool wait_for_live_data(std::size_t skip = 0) const {
    return app_->wait_for([skip](const Record& r) {
      bool depth = false, trade = false;
      for (std::size_t i = skip; i < r.events.size(); ++i) {
        depth |= r.events[i].event == kDepthUpdateEvent;
        trade |= r.events[i].event == kTradeUpdateEvent;
      }
      return depth && trade;
    });
  }

  bool quiet_after(std::size_t events) const {
    return !app_->wait_for([&](const Record& r) { return r.events.size() > events; }, kQuietSpell);
  }
  // No more of the book and the tape; the quote line moves on its own clock.
  bool book_and_tape_quiet() const {
    const auto count = [](const Record& r) {
      return r.count(kDepthUpdateEvent) + r.count(kTradeUpdateEvent);
    };
    const std::size_t now = count(record());
    return !app_->wait_for([&](const Record& r) { return count(r) > now; }, kQuietSpell);
  }

  // How many connections the sim has seen, once it has reported at least `expected` of them
  // (its output reaches the test through a pipe, a little after the fact) or time is up.
  std::size_t hellos(std::size_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
    for (;;) {
      const std::size_t seen = count_lines(sim_->stderr_lines(), "recv HELLO");
      if (seen >= expected || std::chrono::steady_clock::now() > deadline) return seen;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  log::LogCapture logs_;
  runtime::Runtime runtime_;
  std::unique_ptr<SimProcess> sim_;
  std::shared_ptr<FakeAppHandle> app_ = std::make_shared<FakeAppHandle>();
  std::shared_ptr<AppState> state_;
};

TEST_F(FeedCommands, ConnectTrimsAndUpperCasesThenGoesLive) {
  start_sim();
  ASSERT_TRUE(connect("  aapl\t").ok());

  // Connecting, with an empty book, from the first moment; then the company and live.
  const Record seen = record();
  ASSERT_GE(seen.events.size(), 5u);
  // All of them as the first feed's.
  EXPECT_EQ(seen.events[0], (testing::Emitted{"feed-health", to_json(kConnecting), 1}));
  EXPECT_EQ(seen.events[1], (testing::Emitted{"depth-update", kEmptyBook, 1}));
  EXPECT_EQ(seen.events[2], (testing::Emitted{"company-info", to_json(kAppleInfo), 1}));
  EXPECT_EQ(seen.events[3], (testing::Emitted{"connection-status", live_status("AAPL", 10), 1}));
  EXPECT_EQ(seen.events[4], (testing::Emitted{"feed-health", to_json(kLive), 1}));
  // Named as the connect starts; once the gateway has said it is a simulator, that too.
  EXPECT_EQ(seen.titles,
            (std::vector<std::string>{"AAPL Orderstack", "AAPL (simulated) Orderstack"}));
  StatePayload live{"AAPL", true, 7, 10, kAppleInfo, kLive};
  live.instrument = "AAPL";
  EXPECT_EQ(state_but_market(), live);
  ASSERT_TRUE(state().access.has_value());
  EXPECT_EQ(state().access->depth, "ok");
  EXPECT_EQ(state().access->tape, "ok");
  EXPECT_TRUE(sim_->wait_for_stderr("symbol=AAPL rows=10 smart=1"));
  EXPECT_TRUE(sim_->wait_for_stderr("symbol=AAPL type=AllLast"));

  ASSERT_TRUE(wait_for_live_data(5));
  const Json snapshot = record().payloads(kDepthUpdateEvent).back();
  EXPECT_LE(snapshot["bids"].size(), 7u);
  EXPECT_LE(snapshot["asks"].size(), 7u);
  EXPECT_GE(snapshot["update_count"].get<std::uint64_t>(), 1u);
}

TEST_F(FeedCommands, BlankSymbolIsRefusedAndTheRunningFeedStays) {
  start_sim();
  ASSERT_TRUE(connect("MSFT").ok());
  for (const char* blank : {"", "   ", "\t\n", "\u3000\u00A0"}) {
    SCOPED_TRACE(dump_json(Json(blank)));
    const auto outcome = connect(blank);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().message, "Symbol cannot be empty");
  }
  EXPECT_EQ(statuses(), std::vector<Json>{live_status("MSFT", 10)});
  EXPECT_EQ(state().symbol, "MSFT");
  EXPECT_TRUE(state().connected);
  EXPECT_EQ(hellos(1), 1u);
}

// A new start stops the old feed first, silently: the page sees one "connected" after the
// other, and nothing of the old symbol once the new one is live.
TEST_F(FeedCommands, ConnectToAnotherSymbolWhileLive) {
  start_sim();
  ASSERT_TRUE(connect("AAPL").ok());
  ASSERT_TRUE(wait_for_live_data());
  const std::string aapl_depth = field_of(sim_->stderr_lines(), "REQ_MKT_DEPTH", "req_id");
  const std::string aapl_trades = field_of(sim_->stderr_lines(), "REQ_TICK_BY_TICK", "req_id");
  const std::string aapl_quote = field_of(sim_->stderr_lines(), "REQ_MKT_DATA", "req_id");

  ASSERT_TRUE(connect("MSFT").ok());
  EXPECT_EQ(statuses(), (std::vector<Json>{live_status("AAPL", 10), live_status("MSFT", 10)}));
  EXPECT_EQ(record().titles,
            (std::vector<std::string>{"AAPL Orderstack", "AAPL (simulated) Orderstack",
                                      "MSFT Orderstack", "MSFT (simulated) Orderstack"}));
  const Record at_switch = record();
  const auto msft_live =
      std::find(at_switch.events.begin(), at_switch.events.end(),
                testing::Emitted{"connection-status", live_status("MSFT", 10), 2});
  ASSERT_NE(msft_live, at_switch.events.end());
  const std::size_t switched = static_cast<std::size_t>(msft_live - at_switch.events.begin()) + 1;
  ASSERT_TRUE(wait_for_live_data(switched));

  // The old subscriptions are cancelled at the gateway and the old connection closes.
  EXPECT_TRUE(sim_->wait_for_stderr("recv CANCEL_MKT_DEPTH req_id=" + aapl_depth));
  EXPECT_TRUE(sim_->wait_for_stderr("recv CANCEL_TICK_BY_TICK_DATA req_id=" + aapl_trades));
  EXPECT_TRUE(sim_->wait_for_stderr("recv CANCEL_MKT_DATA req_id=" + aapl_quote));
  EXPECT_TRUE(sim_->wait_for_stderr("conn 1 closed"));

  // AAPL trades near 190, MSFT near 412: nothing from the old feed after the switch, and every
  // event as its own feed's: AAPL's first, then from MSFT's "connecting" on MSFT's.
  const Record after = record();
  const auto msft_connecting = std::find(after.events.begin(), after.events.end(),
                                         testing::Emitted{"feed-health", to_json(kConnecting), 2});
  ASSERT_NE(msft_connecting, after.events.end());
  for (auto e = after.events.begin(); e != after.events.end(); ++e) {
    EXPECT_EQ(e->feed, e < msft_connecting ? 1u : 2u) << *e;
  }
  for (std::size_t i = switched; i < after.events.size(); ++i) {
    const auto& e = after.events[i];
    if (e.event == kTradeUpdateEvent) {
      EXPECT_GT(e.payload["price"].get<double>(), 300) << e;
    }
    if (e.event == kDepthUpdateEvent && e.payload["best_bid"].is_number()) {
      EXPECT_GT(e.payload["best_bid"].get<double>(), 300) << e;
    }
  }
  CompanyInfoPayload microsoft{"MICROSOFT CORP", "Technology", "Software", "US/Eastern"};
  microsoft.min_tick = 0.01;
  EXPECT_EQ(state().company_info, microsoft);
}

// Each depth stream stops after 30 messages, so a feed's book ends at exactly 30 updates: a
// count that carried over from the old book would show more.
TEST_F(FeedCommands, ConnectToTheSameSymbolRestartsWithANewBook) {
  start_sim({"--rate", "0", "--depth-messages", "30"});
  const auto book_complete = [](std::size_t skip) {
    return [skip](const Record& r) {
      for (std::size_t i = skip; i < r.events.size(); ++i) {
        if (r.events[i].event == kDepthUpdateEvent && r.events[i].payload["update_count"] == 30)
          return true;
      }
      return false;
    };
  };
  ASSERT_TRUE(connect("ABAT").ok());
  ASSERT_TRUE(app_->wait_for(book_complete(0)));

  const std::size_t before = record().events.size();
  ASSERT_TRUE(connect("abat").ok());
  ASSERT_TRUE(app_->wait_for(book_complete(before)));
  // Trades may still trickle in, and a snapshot may follow with what traded at a level; the
  // book itself stays as it is.
  const std::size_t snapshots = record().count(kDepthUpdateEvent);
  EXPECT_FALSE(app_->wait_for(
      [&](const Record& r) {
        const auto later = r.payloads(kDepthUpdateEvent);
        return std::any_of(later.begin() + static_cast<std::ptrdiff_t>(snapshots), later.end(),
                           [](const Json& s) { return s["update_count"] != 30; });
      },
      kQuietSpell));
  for (const auto& snapshot : record().payloads(kDepthUpdateEvent)) {
    EXPECT_LE(snapshot["update_count"].get<std::uint64_t>(), 30u);
  }
  EXPECT_EQ(hellos(2), 2u);
  EXPECT_EQ(statuses(), (std::vector<Json>{live_status("ABAT", 10), live_status("ABAT", 10)}));
}

// The gateway sends its last depth row and its last trade, then falls silent for good with the
// connection open: the snapshot holding that row and the trade must still reach the page, with
// no later message or unrelated timer to carry them, and nothing may follow.
TEST_F(FeedCommands, TheLastRecordsBeforeSilenceReachThePage) {
  start_sim({"--rate", "400", "--depth-messages", "400", "--trade-messages", "3"});
  ASSERT_TRUE(connect("AAPL").ok());
  ASSERT_TRUE(app_->wait_for([](const Record& r) {
    const auto books = r.payloads(kDepthUpdateEvent);
    return !books.empty() && books.back()["update_count"] == 400 && r.count(kTradeUpdateEvent) == 3;
  })) << "snapshots: "
      << record().count(kDepthUpdateEvent) << ", trades: " << record().count(kTradeUpdateEvent);
  EXPECT_TRUE(sim_->wait_for_stderr("count=400"));
  EXPECT_TRUE(book_and_tape_quiet());
  EXPECT_EQ(record().count(kTradeUpdateEvent), 3u);
}

// The gateway goes away under a live feed, then a new start cannot reach it.
TEST_F(FeedCommands, UnreachableGatewayLeavesTheNewSymbolDisconnected) {
  start_sim();
  ASSERT_TRUE(connect("AAPL").ok());
  ASSERT_TRUE(wait_for_live_data());
  sim_->stop();
  // The depth stream ends with the connection; the page is told.
  ASSERT_TRUE(app_->wait_for([](const Record& r) {
    return r.payloads(kConnectionStatusEvent).back() == status(false, "AAPL", 10);
  }));
  EXPECT_TRUE(logs_.wait_for([](const auto& entries) {
    return std::any_of(entries.begin(), entries.end(),
                       [](const auto& e) { return e.message == "IBKR depth stream ended"; });
  }));
  // The keeper is already trying to bring it back.
  ASSERT_TRUE(app_->wait_for([](const Record& r) {
    const auto health = r.payloads(kFeedHealthEvent);
    return !health.empty() && health.back()["state"] == "reconnecting";
  }));

  const auto outcome = connect("msft");
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message.rfind("IBKR connect failed: ", 0), 0u)
      << outcome.error().message;
  // A Connect the user can repeat is not retried behind their back, and the page hears that
  // the new symbol is not connected.
  EXPECT_EQ(state(), (StatePayload{"MSFT", false, 7, 10, std::nullopt}));
  EXPECT_TRUE(quiet_after(record().events.size()));
  EXPECT_EQ(statuses().size(), 3u);
  EXPECT_EQ(statuses().back(), status(false, "MSFT", 10));
  EXPECT_EQ(record().titles,
            (std::vector<std::string>{"AAPL Orderstack", "AAPL (simulated) Orderstack",
                                      "MSFT Orderstack", "Orderstack"}));
  EXPECT_EQ(record().payloads(kDepthUpdateEvent).back(), kEmptyBook);
  EXPECT_EQ(count_lines(logs_.messages("WARN"), "Connect to MSFT failed: IBKR connect failed: "),
            1u);
  const auto book = block_on(executor(), state_->book.lock());
  EXPECT_EQ(book->symbol, "MSFT");
  EXPECT_TRUE(book->bids.empty() && book->asks.empty());
  EXPECT_EQ(book->update_count, 0u);
}

TEST_F(FeedCommands, NoCompanyInfoStillGoesLive) {
  start_sim();
  ASSERT_TRUE(connect("EMPTY").ok());
  ASSERT_TRUE(wait_for_live_data());
  EXPECT_EQ(record().count(kCompanyInfoEvent), 0u);
  EXPECT_EQ(statuses(), std::vector<Json>{live_status("EMPTY", 10)});
  EXPECT_EQ(state().company_info, std::nullopt);
}

TEST_F(FeedCommands, DisconnectWithoutAFeedTwice) {
  make_state(kClosedPort);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(disconnect().ok());
  }
  EXPECT_EQ(statuses(),
            (std::vector<Json>{status(false, std::nullopt, 10), status(false, std::nullopt, 10)}));
  EXPECT_EQ(record().titles, (std::vector<std::string>{"Orderstack", "Orderstack"}));
  EXPECT_EQ(state(), (StatePayload{std::nullopt, false, 7, 10, std::nullopt}));
}

TEST_F(FeedCommands, DisconnectStopsTheFeedAndTheGatewaySeesTheCancels) {
  start_sim();
  ASSERT_TRUE(connect("AAPL").ok());
  ASSERT_TRUE(wait_for_live_data());
  ASSERT_TRUE(disconnect().ok());

  const Record seen = record();
  // Told as the feed after the stopped one, so that nothing of the stopped one is drawn after it.
  EXPECT_EQ(seen.events.back(),
            (testing::Emitted{"connection-status", status(false, "AAPL", 10), 2}));
  EXPECT_EQ(seen.titles, (std::vector<std::string>{"AAPL Orderstack", "AAPL (simulated) Orderstack",
                                                   "Orderstack"}));
  // What the stopped feed followed stays with its company line.
  StatePayload stopped{"AAPL", false, 7, 10, kAppleInfo};
  stopped.instrument = "AAPL";
  EXPECT_EQ(state_but_market(), stopped);
  EXPECT_TRUE(sim_->wait_for_stderr("recv CANCEL_MKT_DEPTH"));
  EXPECT_TRUE(sim_->wait_for_stderr("recv CANCEL_TICK_BY_TICK_DATA"));
  EXPECT_TRUE(sim_->wait_for_stderr("recv CANCEL_MKT_DATA"));
  EXPECT_TRUE(sim_->wait_for_stderr("conn 1 closed"));
  EXPECT_TRUE(quiet_after(seen.events.size()));
}

// connect_lock runs them one after the other; whichever runs second keeps its feed.
TEST_F(FeedCommands, TwoConnectsAtOnceLeaveTheSecondFeed) {
  start_sim();
  auto first = asio::co_spawn(executor(), app::connect(app_, state_, "AAPL"), asio::use_future);
  auto second = asio::co_spawn(executor(), app::connect(app_, state_, "MSFT"), asio::use_future);
  ASSERT_EQ(first.wait_for(testing::kPatience), std::future_status::ready);
  ASSERT_EQ(second.wait_for(testing::kPatience), std::future_status::ready);
  EXPECT_TRUE(first.get().ok());
  EXPECT_TRUE(second.get().ok());

  const auto seen = statuses();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0]["connected"].get<bool>() && seen[1]["connected"].get<bool>());
  EXPECT_NE(seen[0]["symbol"], seen[1]["symbol"]);
  const std::string winner = seen[1]["symbol"];
  EXPECT_EQ(state().symbol, winner);
  EXPECT_TRUE(state().connected);
  EXPECT_EQ(record().titles.back(), winner + " (simulated) Orderstack");
  EXPECT_TRUE(sim_->wait_for_stderr("conn 1 closed"));
  EXPECT_EQ(hellos(2), 2u);
}

TEST_F(FeedCommands, SetDepthWithoutASymbolNeverConnects) {
  make_state(kClosedPort);
  struct Step {
    std::uint64_t depth;
    std::uint64_t stored_depth;
    std::int32_t rows;
  };
  for (const Step step : {Step{0, 1, 10}, Step{12, 12, 17}, Step{15, 15, 17}, Step{3, 3, 17}}) {
    SCOPED_TRACE(step.depth);
    ASSERT_TRUE(set_depth(step.depth).ok());
    EXPECT_EQ(state(),
              (StatePayload{std::nullopt, false, step.stored_depth, step.rows, std::nullopt}));
  }
  EXPECT_TRUE(record().events.empty());
}

// Only the low 32 bits of the depth count against the rows, and the raise wraps in 32 bits.
TEST_F(FeedCommands, SetDepthBeyondThirtyTwoBits) {
  make_state(kClosedPort);
  ASSERT_TRUE(set_depth(0x1'0000'0003).ok());  // low bits 3: below 10 rows
  EXPECT_EQ(state().ibkr_rows, 10);
  EXPECT_EQ(state().depth, 0x1'0000'0003u);
  ASSERT_TRUE(set_depth(0x7FFF'FFFF).ok());
  EXPECT_EQ(state().ibkr_rows, -2147483644);  // 2^31 - 1 + 5, wrapped
}

// A depth beyond the rows asks again on the feed's own connection, once the depth rests:
// one connection, one contract lookup and one tick-by-tick request, the old depth request
// cancelled before the new one.
TEST_F(FeedCommands, SetDepthAsksForMoreRowsWithoutReconnecting) {
  start_sim();
  ASSERT_TRUE(connect("AAPL").ok());
  ASSERT_TRUE(wait_for_live_data());
  for (std::uint64_t depth = 8; depth <= 12; ++depth) ASSERT_TRUE(set_depth(depth).ok());
  // At least the depth and its margin; more where the book shows fewer levels than rows.
  const std::string asked = "Requesting depth for AAPL again with ";
  ASSERT_TRUE(logs_.wait_for([&](const auto& entries) {
    return std::any_of(entries.begin(), entries.end(), [&](const auto& e) {
      return e.level == "INFO" && e.message.rfind(asked, 0) == 0;
    });
  }));
  const auto entries = logs_.entries();
  const auto line = *std::find_if(entries.begin(), entries.end(),
                                  [&](const auto& e) { return e.message.rfind(asked, 0) == 0; });
  const int rows = std::stoi(line.message.substr(asked.size()));
  EXPECT_GE(rows, 17) << line.message;
  EXPECT_TRUE(sim_->wait_for_stderr(fmt::format("symbol=AAPL rows={} smart=1", rows)));
  EXPECT_EQ(state().depth, 12u);
  EXPECT_EQ(state().ibkr_rows, rows);
  EXPECT_TRUE(state().connected);
  const auto lines = sim_->stderr_lines();
  EXPECT_EQ(count_lines(lines, "recv HELLO"), 1u);
  EXPECT_EQ(count_lines(lines, "recv REQ_CONTRACT_DATA"), 1u);
  EXPECT_EQ(count_lines(lines, "recv REQ_TICK_BY_TICK"), 1u);
  EXPECT_LE(count_lines(lines, "recv REQ_MKT_DEPTH"), 3u);
  // Every request after the first follows the cancel of the one before.
  std::size_t open_requests = 0;
  for (const auto& l : lines) {
    if (l.rfind("recv REQ_MKT_DEPTH", 0) == 0) {
      EXPECT_EQ(open_requests++, 0u) << l;
    }
    if (l.rfind("recv CANCEL_MKT_DEPTH", 0) == 0) --open_requests;
  }
  EXPECT_EQ(statuses(), std::vector<Json>{live_status("AAPL", 10)});

  ASSERT_TRUE(set_depth(15).ok());  // 15 fits the rows asked for: only the depth changes
  EXPECT_EQ(state().ibkr_rows, rows);
}

// A busy stock quotes each price from several venues, one row each: the display depth still
// fills with price levels once the rows have adapted, whether the depth was given at start-up
// or raised step by step as the slider and the keys do.
TEST_F(FeedCommands, DisplayDepthFillsWithLevelsWhenVenuesShareAPrice) {
  struct Case {
    const char* how;
    std::uint64_t start_depth;
    std::uint64_t raised_to;
  };
  for (const Case c : {Case{"--depth 10", 10, 10}, Case{"slider 7 to 10", 7, 10}}) {
    SCOPED_TRACE(c.how);
    sim_ = std::make_unique<SimProcess>(
        std::vector<std::string>{"--rate", "200", "--venues-per-price", "3"});
    make_state(sim_->port(), c.start_depth);
    app_ = std::make_shared<FakeAppHandle>();
    ASSERT_TRUE(connect("AAPL").ok());
    for (std::uint64_t depth = c.start_depth + 1; depth <= c.raised_to; ++depth) {
      ASSERT_TRUE(set_depth(depth).ok());
    }
    const auto full = [&](const Record& r) {
      const auto books = r.payloads(kDepthUpdateEvent);
      return !books.empty() && books.back()["bids"].size() == c.raised_to &&
             books.back()["asks"].size() == c.raised_to;
    };
    EXPECT_TRUE(app_->wait_for(full)) << "last snapshot: " << dump_json(last_book());
    EXPECT_GE(state().ibkr_rows, 30);
    EXPECT_EQ(count_lines(sim_->stderr_lines(), "recv HELLO"), 1u);
    ASSERT_TRUE(disconnect().ok());
  }
}

// A depth raised from 7 to 50 in one sweep of the slider: one connection, one contract lookup and
// one tick-by-tick request, and a few depth requests, each after the cancel of the one before.
TEST_F(FeedCommands, DepthSweptToFiftyAsksForRowsAFewTimesOnOneConnection) {
  start_sim({"--rate", "200", "--venues-per-price", "3"});
  ASSERT_TRUE(connect("AAPL").ok());
  ASSERT_TRUE(wait_for_live_data());
  for (std::uint64_t depth = 8; depth <= 50; ++depth) ASSERT_TRUE(set_depth(depth).ok());
  // 50 levels of three venues would take 150 rows; the plan stops at its cap.
  const auto deep = [&](const Record& r) {
    const auto books = r.payloads(kDepthUpdateEvent);
    return !books.empty() && books.back()["bids"].size() >= 30 && books.back()["asks"].size() >= 30;
  };
  ASSERT_TRUE(app_->wait_for(deep)) << "last snapshot: " << dump_json(last_book());
  EXPECT_EQ(state().ibkr_rows, kMaxPlannedDepthRows);
  const auto lines = sim_->stderr_lines();
  EXPECT_EQ(count_lines(lines, "recv HELLO"), 1u);
  EXPECT_EQ(count_lines(lines, "recv REQ_CONTRACT_DATA"), 1u);
  EXPECT_EQ(count_lines(lines, "recv REQ_TICK_BY_TICK"), 1u);
  const std::size_t requests = count_lines(lines, "recv REQ_MKT_DEPTH");
  EXPECT_GE(requests, 2u);
  EXPECT_LE(requests, 4u);
  std::size_t open_requests = 0;
  for (const auto& l : lines) {
    if (l.rfind("recv REQ_MKT_DEPTH", 0) == 0) {
      EXPECT_EQ(open_requests++, 0u) << l;
    }
    if (l.rfind("recv CANCEL_MKT_DEPTH", 0) == 0) --open_requests;
  }
  EXPECT_EQ(count_lines(logs_.messages("INFO"), "Requesting depth for AAPL again with "),
            requests - 1);
}

// After Disconnect nothing connects until the trader connects again; the next connect asks
// for the rows the depth needs.
TEST_F(FeedCommands, SetDepthAfterDisconnectNeverConnects) {
  start_sim();
  ASSERT_TRUE(connect("AAPL").ok());
  ASSERT_TRUE(disconnect().ok());
  const std::size_t events = record().events.size();
  // Each step past the rows raises them to the depth plus five: 16 at 11, 22 at 17.
  for (std::uint64_t depth = 8; depth <= 20; ++depth) ASSERT_TRUE(set_depth(depth).ok());
  EXPECT_EQ(state().ibkr_rows, 22);
  EXPECT_TRUE(quiet_after(events));
  EXPECT_FALSE(state().connected);
  EXPECT_EQ(hellos(1), 1u);

  ASSERT_TRUE(connect("AAPL").ok());
  EXPECT_TRUE(sim_->wait_for_stderr("symbol=AAPL rows=22 smart=1"));
}

struct StartUpCase {
  const char* name;
  std::optional<std::string> option;
  std::optional<std::string> feed;  // the symbol that goes live, if any
};

void PrintTo(const StartUpCase& c, std::ostream* out) {
  *out << c.name;
}

class StartUpConnect : public FeedCommands, public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUpConnect, StartsAFeedForANonBlankSymbol) {
  start_sim();
  start_up_connect(executor(), app_, state_, GetParam().option);
  if (GetParam().feed) {
    ASSERT_TRUE(
        app_->wait_for([](const Record& r) { return r.count(kConnectionStatusEvent) > 0; }));
    EXPECT_EQ(statuses(), std::vector<Json>{live_status(GetParam().feed, 10)});
    EXPECT_EQ(record().events.front(), (testing::Emitted{"feed-health", to_json(kConnecting), 1}));
    EXPECT_EQ(record().titles,
              (std::vector<std::string>{*GetParam().feed + " Orderstack",
                                        *GetParam().feed + " (simulated) Orderstack"}));
  } else {
    EXPECT_TRUE(quiet_after(0));
    EXPECT_EQ(hellos(0), 0u);
    EXPECT_TRUE(logs_.entries().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Options, StartUpConnect,
                         ::testing::Values(StartUpCase{"lower_case", "abat", "ABAT"},
                                           StartUpCase{"blanks_around", "  aapl ", "AAPL"},
                                           StartUpCase{"blank", "   ", std::nullopt},
                                           StartUpCase{"absent", std::nullopt, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// The viewer may start before the gateway: the start-up connect keeps trying, and the page
// says so in its status line rather than only the log.
// A future no exchange lists: each is asked once, nothing is subscribed, and the page hears
// the name as typed, not connected.
TEST_F(FeedCommands, AFutureNoExchangeListsIsNamedAndNothingSubscribed) {
  start_sim();
  const auto outcome = connect("/zzz");
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message, "No future named /ZZZ");
  EXPECT_EQ(outcome.error().code, ibkr::ClientErrc::no_such_instrument);
  EXPECT_EQ(statuses(), std::vector<Json>{status(false, "/ZZZ", 10)});
  EXPECT_EQ(state(), (StatePayload{"/ZZZ", false, 7, 10, std::nullopt}));
  const auto lines = sim_->stderr_lines();
  EXPECT_EQ(count_lines(lines, "recv REQ_CONTRACT_DATA"), 4u);
  EXPECT_EQ(count_lines(lines, "recv REQ_MKT_DEPTH"), 0u);
  EXPECT_EQ(count_lines(lines, "recv REQ_TICK_BY_TICK_DATA"), 0u);
  EXPECT_EQ(count_lines(lines, "recv REQ_MKT_DATA"), 0u);
  EXPECT_EQ(record().titles, (std::vector<std::string>{"/ZZZ Orderstack", "Orderstack"}));
}

// At start-up the keeper would retry a failed start; asking again finds no such future either,
// so it says so once and stops.
TEST_F(FeedCommands, StartUpWithAFutureNoExchangeListsFailsForGood) {
  start_sim();
  start_up_connect(executor(), app_, state_, "/zzz 202703");
  ASSERT_TRUE(app_->wait_for([](const Record& r) {
    const auto health = r.payloads(kFeedHealthEvent);
    return !health.empty() && health.back()["state"] == "failed";
  }));
  const auto health = record().payloads(kFeedHealthEvent);
  ASSERT_EQ(health.size(), 2u);
  EXPECT_EQ(health[0], to_json(kConnecting));
  EXPECT_EQ(health[1]["reason"], "No future named /ZZZ 202703");
  EXPECT_TRUE(quiet_after(record().events.size()));
  EXPECT_EQ(count_lines(sim_->stderr_lines(), "recv REQ_CONTRACT_DATA"), 4u);
}

TEST_F(FeedCommands, StartUpConnectFailureShowsAndIsRetried) {
  make_state(kClosedPort);
  start_up_connect(executor(), app_, state_, "aapl");
  // Connecting from the first moment, then waiting to try again: never plain disconnected.
  ASSERT_TRUE(app_->wait_for([](const Record& r) { return r.count(kFeedHealthEvent) >= 2; }));
  EXPECT_EQ(record().payloads(kFeedHealthEvent).front(), to_json(kConnecting));
  const Json first = record().payloads(kFeedHealthEvent)[1];
  EXPECT_EQ(first["state"], "reconnecting");
  EXPECT_EQ(first["reason"].get<std::string>().rfind("IBKR connect failed: cannot connect", 0), 0u)
      << first;
  EXPECT_EQ(first["attempt"], 1);
  EXPECT_EQ(first["retry_in_s"], 2.0);
  // Logged once the first start has failed, which the keeper may already have reported.
  ASSERT_TRUE(logs_.wait_for([](const auto& entries) {
    return std::any_of(entries.begin(), entries.end(),
                       [](const auto& e) { return e.level == "ERROR"; });
  }));
  const auto errors = logs_.messages("ERROR");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Auto-connect failed: IBKR connect failed: ", 0), 0u) << errors[0];
  EXPECT_EQ(state().symbol, "AAPL");
  EXPECT_FALSE(state().connected);

  // The second attempt follows two seconds later and fails too: the wait doubles.
  ASSERT_TRUE(app_->wait_for([](const Record& r) {
    const auto health = r.payloads(kFeedHealthEvent);
    return !health.empty() && health.back()["attempt"] == 2;
  }));
  EXPECT_EQ(record().payloads(kFeedHealthEvent).back()["retry_in_s"], 4.0);
  EXPECT_EQ(statuses().size(), 0u);
  EXPECT_EQ(record().titles, std::vector<std::string>{"AAPL Orderstack"});
}

// The gateway restarts (as TWS and IB Gateway do every night): every connection drops and new
// ones are refused for a while. The feed comes back by itself, with a new book.
TEST_F(FeedCommands, GatewayRestartBringsTheFeedBack) {
  ibkr::testing::ScenarioFile scenario("after 60 messages restart 1\n");
  start_sim({"--rate", "200", "--scenario", scenario.path()});
  ASSERT_TRUE(connect("AAPL").ok());
  ASSERT_TRUE(app_->wait_for([this](const Record& r) {
    const auto seen = r.payloads(kConnectionStatusEvent);
    // live, reconnecting (waiting), reconnecting (trying), live
    return seen.size() >= 3 && seen[1] == status(false, "AAPL", 10) &&
           seen[2] == live_status("AAPL", 10) && r.payloads(kFeedHealthEvent).size() >= 5;
  }));
  const auto health = record().payloads(kFeedHealthEvent);
  ASSERT_GE(health.size(), 5u);
  EXPECT_EQ(health[0], to_json(kConnecting));
  EXPECT_EQ(health[1], to_json(kLive));
  EXPECT_EQ(health[2]["state"], "reconnecting");
  EXPECT_EQ(health[2]["attempt"], 1);
  EXPECT_EQ(health[2]["retry_in_s"], 2.0);
  EXPECT_EQ(health[2]["reason"], "the gateway closed the connection");
  EXPECT_TRUE(logs_.wait_for([](const auto& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const auto& e) {
      return e.level == "INFO" && e.message.rfind("Feed for AAPL is back (attempt ", 0) == 0;
    });
  }));
  EXPECT_EQ(count_lines(logs_.messages("WARN"),
                        "Feed for AAPL ended (the gateway closed the connection); "
                        "reconnecting in 2 s (attempt 1)"),
            1u);
  EXPECT_GE(hellos(2), 2u);

  // The ended feed reports its end and the keeper's plan as its own; the feed brought back is a
  // new one, and nothing of the first follows the first event of the next.
  const Record seen = record();
  const auto reconnecting = std::find_if(seen.events.begin(), seen.events.end(), [](const auto& e) {
    return e.event == kFeedHealthEvent && e.payload["state"] == "reconnecting";
  });
  ASSERT_NE(reconnecting, seen.events.end());
  EXPECT_EQ(reconnecting->feed, 1u);
  const auto back = std::find_if(seen.events.begin(), seen.events.end(), [this](const auto& e) {
    return e.event == kConnectionStatusEvent && e.payload == live_status("AAPL", 10) && e.feed > 1;
  });
  EXPECT_NE(back, seen.events.end());
  for (std::size_t i = 1; i < seen.events.size(); ++i) {
    EXPECT_LE(seen.events[i - 1].feed, seen.events[i].feed) << seen.events[i];
  }
}

// IB's servers drop and come back with the data kept: the page sees the feed stale, then
// live, and nothing is asked for again. (The simulator sends nothing during the outage; the
// answer to the client's probe of the quiet link, ten seconds in, lets the outage end.)
TEST_F(FeedCommands, IbOutageShowsStaleUntilRestored) {
  ibkr::testing::ScenarioFile scenario(
      "after 40 messages broker 1100\n"
      "after 42 messages broker 1102\n");
  start_sim({"--rate", "200", "--scenario", scenario.path()});
  ASSERT_TRUE(connect("AAPL").ok());
  const Json stale = to_json(FeedHealthPayload{"stale", "IB servers unreachable (1100)"});
  ASSERT_TRUE(app_->wait_for([&](const Record& r) {
    const auto health = r.payloads(kFeedHealthEvent);
    const auto at = std::find(health.begin(), health.end(), stale);
    return at != health.end() && std::find(at, health.end(), to_json(kLive)) != health.end();
  }));
  EXPECT_EQ(statuses(), std::vector<Json>{live_status("AAPL", 10)});
  EXPECT_EQ(count_lines(sim_->stderr_lines(), "recv REQ_MKT_DEPTH"), 1u);
}

// Disconnect while a retry is pending: nothing is tried again.
TEST_F(FeedCommands, DisconnectCancelsAPendingRetry) {
  ibkr::testing::ScenarioFile scenario("after 60 messages restart 30\n");
  start_sim({"--rate", "200", "--scenario", scenario.path()});
  ASSERT_TRUE(connect("AAPL").ok());
  ASSERT_TRUE(app_->wait_for([](const Record& r) {
    const auto health = r.payloads(kFeedHealthEvent);
    return !health.empty() && health.back()["state"] == "reconnecting";
  }));
  ASSERT_TRUE(disconnect().ok());
  EXPECT_EQ(state().health, std::nullopt);
  const auto attempts = [](const std::vector<log::LogEntry>& entries) {
    return std::count_if(entries.begin(), entries.end(), [](const auto& e) {
      return e.message.rfind("Connecting to IBKR at ", 0) == 0;
    });
  };
  const auto before = attempts(logs_.entries());
  // Past the first retry's two seconds, with room to spare.
  EXPECT_FALSE(logs_.wait_for([&](const auto& entries) { return attempts(entries) > before; },
                              std::chrono::seconds(4)));
  EXPECT_EQ(statuses().back(), status(false, "AAPL", 10));
}

// A refusal that waiting cannot cure is reported once and never retried.
TEST_F(FeedCommands, UnknownSymbolIsNotRetried) {
  start_sim();
  ASSERT_TRUE(connect("ZZZZ").ok());
  ASSERT_TRUE(logs_.wait_for([](const auto& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const auto& e) {
      return e.level == "ERROR" &&
             e.message.rfind("Feed for ZZZZ ended and is not started again: error 200", 0) == 0;
    });
  }));
  EXPECT_EQ(statuses().back(), status(false, "ZZZZ", 10));
  EXPECT_EQ(count_lines(logs_.messages("WARN"), "reconnecting in"), 0u);
  ASSERT_TRUE(state().health);
  EXPECT_EQ(state().health->state, "failed");
  EXPECT_EQ(state().health->reason->rfind("error 200", 0), 0u) << *state().health->reason;
  EXPECT_EQ(record().payloads(kFeedHealthEvent).back(), to_json(*state().health));
  // Nothing names the refused symbol as if it streamed.
  EXPECT_EQ(record().titles, (std::vector<std::string>{
                                 "ZZZZ Orderstack", "ZZZZ (simulated) Orderstack", "Orderstack"}));
  EXPECT_EQ(record().payloads(kDepthUpdateEvent), std::vector<Json>{kEmptyBook});
  EXPECT_EQ(record().count(kCompanyInfoEvent), 0u);
}

// A start-up connect refused for good says why on the page, not only in the log.
TEST_F(FeedCommands, StartUpRefusedForGoodShowsTheReason) {
  start_sim({"--max-version", "150"});
  start_up_connect(executor(), app_, state_, "AAPL");
  ASSERT_TRUE(app_->wait_for([](const Record& r) {
    const auto health = r.payloads(kFeedHealthEvent);
    return !health.empty() && health.back()["state"] == "failed";
  }));
  const Json failed = record().payloads(kFeedHealthEvent).back();
  EXPECT_NE(failed["reason"].get<std::string>().find("needs at least 164"), std::string::npos)
      << failed;
  EXPECT_EQ(record().payloads(kFeedHealthEvent).size(), 2u);  // connecting, failed
  EXPECT_EQ(state().health, (FeedHealthPayload{"failed", failed["reason"].get<std::string>()}));
  EXPECT_EQ(record().titles, (std::vector<std::string>{"AAPL Orderstack", "Orderstack"}));
}

// A feed start that fails after the running feed was stopped must not leave the page showing
// the old feed as connected.
TEST_F(FeedCommands, FailedStartAfterALiveFeedTellsThePage) {
  make_state(kClosedPort);
  block_on(executor(), store(state_->connected, true));
  ASSERT_FALSE(connect("AAPL").ok());
  EXPECT_EQ(statuses(), std::vector<Json>{status(false, "AAPL", 10)});
  EXPECT_EQ(record().titles, (std::vector<std::string>{"AAPL Orderstack", "Orderstack"}));
}

// A contract lookup that never answers delays the feed by its time limit, no more.
TEST_F(FeedCommands, UnansweredLookupStillGoesLive) {
  start_sim({"--rate", "200", "--no-contract-answer"});
  ASSERT_TRUE(connect("AAPL").ok());
  EXPECT_EQ(statuses(), std::vector<Json>{live_status("AAPL", 10)});
  EXPECT_EQ(state().company_info, std::nullopt);
  EXPECT_TRUE(wait_for_live_data());
}

}  // namespace
}  // namespace quelmir::app
