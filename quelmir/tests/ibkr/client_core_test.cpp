// Transcripts of the client core: bytes, times and requests in, writes, hand-overs, health and
// the end out. No socket, no timer, no sleep: the time is whatever the test says it is.
#include "client_core.hpp"

#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "quelmir/ibkr/client_errc.hpp"
#include "quelmir/ibkr/codec/framing.hpp"
#include "quelmir/ibkr/codec/requests.hpp"
#include "quelmir/ibkr/codec/versions.hpp"

namespace quelmir::ibkr::detail {
namespace {

using namespace std::chrono_literals;
using Clock = ClientCore::Clock;

// The frames built here and the core under test share this version, so encoder and decoder agree
// on the field layout.
constexpr int kVersion = codec::kMaxServerVersion;
// Times in the tests are offsets from this fixed point, so no result depends on when the tests
// run.
const Clock::time_point kStart{std::chrono::hours(1000)};

// What the consumer of one request would see, in order.
class RecordingRoute final : public Route {
 public:
  bool deliver(codec::ServerMessage& message) override {
    if (const auto* row = std::get_if<codec::MarketDepthL2>(&message)) {
      seen.push_back("row " + std::to_string(row->position));
      arrivals.push_back(row->arrival);
    } else if (const auto* trade = std::get_if<codec::TickByTickTrade>(&message)) {
      seen.push_back("other");
      arrivals.push_back(trade->arrival);
    } else {
      seen.push_back("other");
    }
    return true;
  }
  void message_lost(codec::MessageId id) override {
    seen.push_back("lost " + std::to_string(static_cast<int>(id)));
  }
  void end(const std::optional<Error>& reason) override {
    seen.push_back("end " + (reason ? reason->message : std::string("(closed)")));
  }
  void hand_over() override { ++hand_overs; }
  bool has_room() const override { return true; }
  runtime::detail::ParkTicket notify_room(
      const std::shared_ptr<runtime::detail::Event>& /*wake*/) const override {
    return {};
  }

  std::vector<std::string> seen;
  std::vector<SocketOrder> arrivals;  // of the depth rows and trades, in order
  int hand_overs = 0;
};

std::string depth_row(std::int32_t req_id, std::int32_t position) {
  return codec::encode_server_message(
      codec::MarketDepthL2{req_id, position, "NSDQ", 0, 1, 100.5, 300, true}, kVersion);
}

std::string trade_tick(std::int32_t req_id, double price) {
  codec::TickByTickTrade tick;
  tick.req_id = req_id;
  tick.time = 1700000000;
  tick.price = price;
  tick.size = 100;
  tick.exchange = "ARCA";
  return codec::encode_server_message(tick, kVersion);
}

// Builds a message from raw fields, which allows contents that the typed encoder could not
// produce, such as a price of abc. Each field, the last included, is followed by a NUL, and
// append_frame then adds the length: {"1x"} gives a payload of three bytes.
std::string frame(std::initializer_list<std::string_view> fields) {
  std::string payload;
  for (auto field : fields) (payload += field) += '\0';
  std::string out;
  codec::append_frame(out, payload);
  return out;
}

// A MARKET_DEPTH_L2 whose price is not a number, for request `req_id`.
std::string unreadable_row(std::string_view req_id) {
  // The leading 13 is the message id, which a route sees again as "lost 13". The request id is
  // passed as text so that it can be unreadable too, as with x2.
  return frame({"13", "1", req_id, "0", "NSDQ", "0", "1", "abc", "300", "1"});
}

class ClientCoreTest : public ::testing::Test {
 protected:
  // Starts the core from kStart and not from now_: core_ is declared first, so now_ is not yet
  // initialised at this point.
  ClientCoreTest() : core_(kVersion, options(), codec::FrameReader{}, kStart) {}

  static ClientOptions options() {
    ClientOptions o;
    // Longer than the 20 s the link watch needs to declare the link dead, so in the trickle test
    // an unfinished frame does not end the core by stalling first.
    o.stall_timeout = 30s;
    o.link_watch = {.idle_before_probe = 10s, .answer_within = 10s};
    return o;
  }

  // Returns with the request's bytes already written, so a test starts with no write outstanding
  // and written_ begins with "request N". The core and the test share the route, which is how the
  // test reads what was delivered.
  std::shared_ptr<RecordingRoute> open(std::int32_t id) {
    auto route = std::make_shared<RecordingRoute>();
    core_.open_request(id, route, "request " + std::to_string(id));
    settle_writes();
    return route;
  }

  // Takes the actions, noting what was written, and reports every write done at once.
  ClientCore::Actions step() {
    // Taking the actions empties them, so a second call shows just what has gathered since. The
    // write stays outstanding until the caller reports it through on_written, and no further bytes
    // are given out before that.
    auto actions = core_.take_actions();
    written_ += actions.write;
    return actions;
  }
  void settle_writes() {
    // Reporting one write done can release bytes queued behind it, so this repeats until a step
    // has nothing to write. Hand-overs and health changes in those steps are thrown away; a test
    // that wants to see them must call step itself.
    for (auto actions = step(); !actions.write.empty(); actions = step()) core_.on_written(now_);
  }

  // The argument counts from kStart, not from the previous call: at(12s) after at(10s) moves the
  // clock on by two seconds.
  void at(Clock::duration since_start) {
    now_ = kStart + since_start;
    core_.on_timer(now_);
  }

  ClientCore core_;
  Clock::time_point now_ = kStart;
  std::string written_;
};

TEST_F(ClientCoreTest, AFrameSplitAnywhereArrivesOnceAndWhole) {
  const std::string bytes = depth_row(1, 7) + depth_row(1, 8);
  // Both ends are included, so one of the two reads is empty at the first and last cut. A new core
  // for each cut keeps a half-read frame from leaking into the next round.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    ClientCore core(kVersion, options(), codec::FrameReader{}, kStart);
    auto route = std::make_shared<RecordingRoute>();
    // The request's bytes are never taken or reported written here, yet its rows arrive: routing
    // starts with open_request, not with the write.
    core.open_request(1, route, "req");
    core.on_read(std::string_view(bytes).substr(0, cut), kStart);
    core.on_read(std::string_view(bytes).substr(cut), kStart);
    EXPECT_EQ(route->seen, (std::vector<std::string>{"row 7", "row 8"}));
    EXPECT_FALSE(core.ended());
  }
}

// An inside quote and the trade that takes it, round after round, with a message for nobody
// between: however the bytes are cut into reads, each row and trade carries its place among the
// rows and trades before it, which is what the viewer weighs a trade against the book by.
TEST_F(ClientCoreTest, RowsAndTradesAreNumberedInTheSocketsOrderHoweverTheyAreRead) {
  std::vector<std::string> messages;
  std::vector<SocketOrder> expected;
  SocketOrder place;
  for (int round = 0; round < 20; ++round) {
    messages.push_back(depth_row(1, 0));
    ++place.depth_rows;
    expected.push_back(place);
    messages.push_back(trade_tick(2, 10.02));
    ++place.trades;
    expected.push_back(place);
    messages.push_back(codec::encode_server_message(codec::CurrentTime{1700000000}, kVersion));
    messages.push_back(depth_row(9, 0));  // a request that is not open takes no number
  }
  std::string one_read;
  for (const auto& message : messages) one_read += message;

  for (const bool message_per_read : {false, true}) {
    SCOPED_TRACE(message_per_read ? "one message a read" : "all in one read");
    ClientCore core(kVersion, options(), codec::FrameReader{}, kStart);
    auto route = std::make_shared<RecordingRoute>();
    core.open_request(1, route, "depth");
    core.open_request(2, route, "trades");
    if (message_per_read) {
      for (const auto& message : messages) core.on_read(message, kStart);
    } else {
      core.on_read(one_read, kStart);
    }
    EXPECT_EQ(route->arrivals, expected);
  }
}

// The gateway lists the venues again with every depth request, each time more rows are wanted:
// the list is handed on when it changes, not at each request.
TEST_F(ClientCoreTest, TheVenuesListIsHandedOnWhenItChanges) {
  auto route = open(4);
  const auto venues_notice = [](std::int32_t req_id, const char* text) {
    return codec::encode_server_message(codec::ErrorMessage{req_id, 2152, text, "", 0}, kVersion);
  };
  constexpr const char* kFirst = "Exchanges - Depth: IEX; Top: BYX";
  core_.on_read(venues_notice(4, kFirst), now_);
  EXPECT_EQ(step().venues, (MarketVenues{{"IEX"}, {"BYX"}, {}}));
  core_.on_read(venues_notice(4, kFirst) + venues_notice(5, kFirst), now_);
  EXPECT_EQ(step().venues, std::nullopt);
  core_.on_read(venues_notice(4, "Exchanges - Depth: IEX; ARCA; Top: BYX"), now_);
  EXPECT_EQ(step().venues, (MarketVenues{{"IEX", "ARCA"}, {"BYX"}, {}}));
  // The notice still reaches its request, like any other.
  EXPECT_EQ(route->seen, (std::vector<std::string>{"other", "other", "other"}));
}

TEST_F(ClientCoreTest, BytesTheHandshakeReadAheadAreTheFirstFrames) {
  codec::FrameReader frames;
  // The reader already holds one whole frame and the first ten bytes of a second. The core has to
  // go on from that state, or the rest of the second frame would not fit.
  frames.feed(depth_row(5, 1) + depth_row(5, 2).substr(0, 10));
  ClientCore core(kVersion, options(), std::move(frames), kStart);
  // Nothing is routed yet: the handshake's frames come before any request of ours.
  core.on_read(depth_row(5, 2).substr(10), kStart);
  EXPECT_FALSE(core.ended());
  EXPECT_EQ(core.next_wake(), kStart + 10s);
}

TEST_F(ClientCoreTest, ARequestIsWrittenRoutedAndCancelled) {
  auto route = open(3);
  EXPECT_EQ(written_, "request 3");
  // Both rows come in one read. Request 4 was never opened, so its row is dropped without a loss
  // or an error, and one route is handed over.
  core_.on_read(depth_row(3, 0) + depth_row(4, 0), now_);
  auto actions = step();
  ASSERT_EQ(actions.hand_over.size(), 1u);
  EXPECT_EQ(actions.hand_over[0], route);
  EXPECT_EQ(route->seen, std::vector<std::string>{"row 0"});

  core_.end_request(3, "cancel 3");
  settle_writes();
  EXPECT_EQ(written_, "request 3cancel 3");
  // Rows keep coming for a while after a cancel: skipped, nobody handed anything.
  core_.on_read(depth_row(3, 1), now_);
  EXPECT_TRUE(step().hand_over.empty());
  EXPECT_EQ(route->seen, std::vector<std::string>{"row 0"});
  // A second cancel of the same request sends nothing.
  core_.end_request(3, "cancel 3");
  EXPECT_TRUE(step().write.empty());
}

TEST_F(ClientCoreTest, WritesGoOneAtATimeInOrder) {
  auto first = std::make_shared<RecordingRoute>();
  core_.open_request(1, first, "a");
  core_.open_request(2, std::make_shared<RecordingRoute>(), "b");
  core_.end_request(1, "c");
  // Nothing was outstanding when "a" was requested, so it became the write at once. The later "b"
  // and "c" gather behind it and leave together, in the order of the calls.
  EXPECT_EQ(step().write, "a");
  EXPECT_EQ(step().write, "");  // "a" is still out
  core_.on_written(now_);
  EXPECT_EQ(step().write, "bc");
}

TEST_F(ClientCoreTest, CloseWaitsForTheLastCancelToBeWritten) {
  auto route = open(1);
  core_.end_request(1, "cancel 1");
  core_.close();
  // The cancel has not been written yet, so the core must stay open for it. Ending inside close
  // would leave the gateway without the cancel.
  EXPECT_FALSE(core_.ended());
  EXPECT_EQ(step().write, "cancel 1");
  core_.on_written(now_);
  EXPECT_TRUE(core_.ended());
  // An empty reason marks an orderly close, unlike the failures, which carry an error.
  EXPECT_EQ(core_.end_reason(), std::nullopt);
}

TEST_F(ClientCoreTest, SilenceIsProbedShownStaleThenTheLinkIsDead) {
  auto route = open(1);
  EXPECT_EQ(core_.next_wake(), kStart + 10s);
  at(10s);
  EXPECT_EQ(step().write, codec::encode_request(codec::ReqCurrentTime{}, kVersion));
  core_.on_written(now_);
  EXPECT_EQ(core_.next_wake(), kStart + 12s);
  at(12s);
  auto actions = step();
  ASSERT_TRUE(actions.health);
  EXPECT_EQ(actions.health->kind, HealthKind::stale);
  EXPECT_EQ(actions.health->reason, "no data from the gateway");
  at(20s);
  EXPECT_TRUE(core_.ended());
  EXPECT_EQ(core_.end_reason()->code, make_error_code(ClientErrc::link_dead));
  EXPECT_EQ(route->seen.back(),
            "end no data from the gateway for 20 s, not even an answer to a probe: the link is "
            "dead");
  EXPECT_EQ(core_.next_wake(), Clock::time_point::max());
}

TEST_F(ClientCoreTest, AnAnsweredProbeMakesTheFeedLiveAgain) {
  at(10s);
  step();
  core_.on_written(now_);
  at(12s);
  ASSERT_EQ(step().health->kind, HealthKind::stale);
  // Sets the clock directly instead of through at, so the answer arrives before any timer check at
  // 13 s. The next probe is then due 10 s after the answer, at 23 s.
  now_ = kStart + 13s;
  core_.on_read(codec::encode_server_message(codec::CurrentTime{1700000000}, kVersion), now_);
  auto actions = step();
  ASSERT_TRUE(actions.health);
  EXPECT_EQ(actions.health->kind, HealthKind::live);
  EXPECT_EQ(core_.next_wake(), kStart + 23s);
}

TEST_F(ClientCoreTest, ATrickledFrameIsSilenceHoweverManyBytesCome) {
  auto route = open(1);
  const auto row = depth_row(1, 0);
  // One byte a second: never a whole frame.
  std::size_t sent = 0;
  // Silence counts from the last whole frame, so single bytes do not delay anything: probe, stale
  // and dead come at 10, 12 and 20 s just as on a link without any bytes.
  for (int second = 1; second <= 20 && !core_.ended(); ++second) {
    now_ = kStart + std::chrono::seconds(second);
    // The last byte of the row is held back whatever its length, so the frame can never become
    // whole.
    if (sent + 1 < row.size()) core_.on_read(row.substr(sent++, 1), now_);
    core_.on_timer(now_);
    auto actions = step();
    if (second == 10) {
      EXPECT_FALSE(actions.write.empty()) << "the probe";
    }
    if (!actions.write.empty()) core_.on_written(now_);
    if (second == 12) {
      ASSERT_TRUE(actions.health) << "stale once the probe goes unanswered";
    }
  }
  EXPECT_TRUE(core_.ended());
  EXPECT_EQ(core_.end_reason()->code, make_error_code(ClientErrc::link_dead));
  // The single entry is the end of the request; no row was delivered.
  EXPECT_EQ(route->seen.size(), 1u);
}

TEST_F(ClientCoreTest, AFrameUnfinishedPastTheStallLimitBreaksTheStream) {
  ClientOptions o = options();
  // Shorter than the 10 s before a probe, so the unfinished frame is what falls due first.
  o.stall_timeout = 3s;
  ClientCore core(kVersion, o, codec::FrameReader{}, kStart);
  core.on_read(depth_row(1, 0).substr(0, 9), kStart + 1s);
  core.on_read(depth_row(1, 0).substr(9, 1), kStart + 3s);  // more bytes do not restart it
  // The limit runs from the first bytes of the frame: 1 s + 3 s = 4 s. Had the byte at 3 s
  // restarted it, this would be 6 s.
  EXPECT_EQ(core.next_wake(), kStart + 4s);
  core.on_timer(kStart + 4s);
  ASSERT_TRUE(core.ended());
  EXPECT_EQ(core.end_reason()->code, make_error_code(ClientErrc::broken_frame));
  EXPECT_EQ(core.end_reason()->message,
            "the gateway stopped in the middle of a message (10 bytes of a frame still "
            "unfinished after 3 s)");
}

TEST_F(ClientCoreTest, ABrokenFrameEndsEveryRequest) {
  auto a = open(1);
  auto b = open(2);
  // Read as a big-endian length, these four bytes are 0x01000000 = 16777216, one more than the
  // largest allowed. The explicit 4 keeps the NUL bytes in the string.
  core_.on_read(std::string("\x01\x00\x00\x00", 4), now_);
  ASSERT_TRUE(core_.ended());
  EXPECT_EQ(core_.end_reason()->code, make_error_code(ClientErrc::broken_frame));
  const std::string end =
      "end broken frame from the gateway: bad frame length 16777216 (allowed 1 to 16777215)";
  EXPECT_EQ(a->seen, std::vector<std::string>{end});
  EXPECT_EQ(b->seen, std::vector<std::string>{end});
  // Both routes are handed over although no row came, so that their consumers learn of the end.
  EXPECT_EQ(step().hand_over.size(), 2u);
}

TEST_F(ClientCoreTest, AnUnreadableMessageDisturbsOnlyTheRequestItNames) {
  auto a = open(1);
  auto b = open(2);
  core_.on_read(unreadable_row("2") + depth_row(1, 4), now_);
  // The unreadable row came first in the same read, so this also shows that the core carries on
  // with the frames behind it.
  EXPECT_EQ(a->seen, std::vector<std::string>{"row 4"});
  EXPECT_EQ(b->seen, std::vector<std::string>{"lost 13"});
  EXPECT_EQ(core_.unroutable_losses(), 0u);

  // Without a readable request id nobody is disturbed; the loss is counted.
  core_.on_read(unreadable_row("x2") + frame({"1x"}), now_);
  EXPECT_EQ(a->seen.size(), 1u);
  EXPECT_EQ(b->seen.size(), 1u);
  // One loss is the row with request id x2, the other the message whose own id, 1x, cannot be
  // read.
  EXPECT_EQ(core_.unroutable_losses(), 2u);
  EXPECT_FALSE(core_.ended());
}

// A bad row in every answer leaves the book empty, whatever good rows come between: failures
// that keep coming for 10 s show the feed stale, and 10 s without one make it live again.
TEST_F(ClientCoreTest, MessagesThatKeepFailingShowTheFeedStale) {
  open(1);
  for (int second = 1; second <= 11; ++second) {
    now_ = kStart + std::chrono::seconds(second);
    // The bad rows fall at 1, 6 and 11 s, so no gap reaches the 10 s that would clear them. At 11
    // s they have lasted 10 s, and the feed turns stale.
    core_.on_read(depth_row(1, second) + (second % 5 == 1 ? unreadable_row("1") : ""), now_);
    core_.on_timer(now_);
    // The step at 11 s is left to the code after the loop, because taking it here would use up the
    // health change that is checked there.
    if (second < 11) {
      EXPECT_EQ(step().health, std::nullopt) << second;
    }
  }
  auto actions = step();
  ASSERT_TRUE(actions.health);
  EXPECT_EQ(actions.health->reason, "messages from the gateway cannot be read (message id 13)");
  // Recovery is due 10 s after the last failure: 11 s + 10 s.
  EXPECT_EQ(core_.next_wake(), kStart + 21s);
  at(21s);
  actions = step();
  ASSERT_TRUE(actions.health);
  EXPECT_EQ(actions.health->kind, HealthKind::live);
}

TEST_F(ClientCoreTest, ALoneUnreadableMessageNeverShowsTheFeedStale) {
  open(1);
  core_.on_read(unreadable_row("1"), kStart + 1s);
  // Runs well past 11 s, where 10 s have gone by since the one failure, to show that its age alone
  // does not count as failing on and on.
  for (int second = 2; second <= 30; ++second) {
    now_ = kStart + std::chrono::seconds(second);
    core_.on_read(depth_row(1, second), now_);
    core_.on_timer(now_);
    EXPECT_EQ(step().health, std::nullopt) << second;
  }
}

TEST_F(ClientCoreTest, WhileTheConsumerHoldsTheReaderTheClocksStop) {
  open(1);
  core_.on_read(depth_row(1, 0).substr(0, 5), kStart + 1s);
  core_.hold();
  EXPECT_EQ(core_.next_wake(), Clock::time_point::max());
  at(25s);  // no probe, no stall: we were not reading
  EXPECT_TRUE(step().write.empty());
  core_.resume(kStart + 60s);
  // The clocks start anew at the resume, 60 s + 10 s. The half frame's limit does too; counted
  // from 1 s, its 30 s would have passed long ago.
  EXPECT_EQ(core_.next_wake(), kStart + 70s);
  EXPECT_FALSE(core_.ended());
}

TEST_F(ClientCoreTest, OnlyABusyTrickleOfRowsHoldsTheNextRead) {
  open(1);
  core_.on_read(depth_row(1, 0), kStart);
  EXPECT_EQ(core_.read_hold(), Clock::duration::zero()) << "the first read";
  // A row 200 us after the previous read counts as busy, one 30 s later does not. The core merely
  // returns the hold as a duration and does no waiting itself.
  core_.on_read(depth_row(1, 1), kStart + 200us);
  EXPECT_EQ(core_.read_hold(), ReadPacing::kHold);
  core_.on_read(depth_row(1, 2), kStart + 30s);
  EXPECT_EQ(core_.read_hold(), Clock::duration::zero()) << "a row after a pause";
}

TEST_F(ClientCoreTest, ARequestAfterTheEndEndsAtOnce) {
  core_.on_read_failed(asio::error::eof);
  ASSERT_TRUE(core_.ended());
  auto route = std::make_shared<RecordingRoute>();
  // The route gets the stored reason inside this call, and "late" is never written. It is still
  // handed over, so a consumer that starts waiting afterwards is not left hanging.
  core_.open_request(9, route, "late");
  EXPECT_EQ(route->seen, std::vector<std::string>{"end the gateway closed the connection"});
  auto actions = step();
  EXPECT_TRUE(actions.write.empty());
  EXPECT_EQ(actions.hand_over.size(), 1u);
}

}  // namespace
}  // namespace quelmir::ibkr::detail
