/*
 * Drives the gateway core in memory, with no socket and no waiting, and checks the bytes, log
 * lines and wake times it gives back. A test sends encoded requests through Transcript, steps the
 * market or moves the clock by hand, then drains the output as short text lines or as decoded
 * messages. The market and the clock are separate: stepping makes prints and book changes, while
 * moving the clock fires samples, scripts and halts. Output is consumed as it is read, so tests
 * drain the handshake first and compare just what follows. The futures tests add contract lookups
 * and client-side books, and the last one records a session and compares its replay with the
 * original.
 */
#include "gateway_core.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "error_texts.hpp"
#include "fault_bytes.hpp"
#include "quelmir/ibkr/codec/handshake.hpp"
#include "quelmir/ibkr/codec/simulator_notice.hpp"
#include "recording.hpp"
#include "recording_index.hpp"
#include "replay_player.hpp"
#include "session_recorder.hpp"

namespace quelmir::sim {
namespace {

namespace codec = ibkr::codec;
using namespace std::chrono_literals;

// Both ends of the client's offered version range and the version used to encode and decode, so
// the two sides cannot settle on another layout. Changing it also changes the expected "hello 200"
// lines.
constexpr int kVersion = 200;

// A client's view of one connection to the core: requests in as bytes, what came back decoded
// into one short line a message, and a clock that moves only when told. The connections of one
// server share `server_pacer`; without it the transcript is the server's only connection.
class Transcript {
 public:
  // The members are built from options_, not from the parameter, which has been moved from by
  // then. A pacer passed in is used by reference and must outlive the transcript; own_pacer_ is
  // constructed either way but left idle when one is passed.
  explicit Transcript(SimOptions options, ibkr::TickByTickPacer* server_pacer = nullptr)
      : options_(std::move(options)),
        markets_(options_.seed, 1, 0, options_.halt),
        own_pacer_(tick_by_tick_spacing(options_)),
        core_(options_, 1, markets_, server_pacer ? *server_pacer : own_pacer_) {
    // The hub calls back here on a market step, and the step reaches the core stamped with the
    // transcript's current time. The lambda holds `this`, so a Transcript must stay where it was
    // built. The listener is in place before start(), so no step can go unheard.
    markets_.listen([this](const std::string& symbol, const Market& market, const Step& step) {
      core_.on_market(symbol, market, step, now_);
    });
    core_.start(now_);
  }

  // Handled synchronously: when this returns, what the core answers at once is already waiting to
  // be taken.
  void send(std::string_view bytes) { core_.on_read(bytes, now_); }
  // Offers the range 200 to 200. The hello has its own format, so it does not go through
  // encode_request.
  void hello() { send(codec::encode_client_hello({kVersion, kVersion, ""})); }
  template <class Request>
  void request(const Request& request) {
    send(codec::encode_request(request, kVersion));
  }
  // Sends both client messages without reading in between, so the server's hello and the answers
  // to StartApi pile up in one output. A test that is not about the handshake calls received()
  // next to discard them.
  void start_api(int client_id = 0) {
    hello();
    request(codec::StartApi{client_id, ""});
  }
  // Both clocks move by the same amount: the steady one drives wake times and spacing, the wall
  // one the times shown to the client. The cast is needed because the two clocks may count in
  // different units. The timer fires once, at the end of the jump, so advance(1s) gives one call
  // and not four calls 250 ms apart.
  void advance(std::chrono::steady_clock::duration by) {
    now_.steady += by;
    now_.wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
    core_.on_timer(now_);
  }

  // Everything written since last asked, one line a frame; raw bytes the reader cannot cut
  // into frames end the list as "bytes N".
  std::vector<std::string> received() {
    // The frame reader lives as long as the transcript, so a frame split over two calls is joined
    // on the second. An unreadable stream adds "broken" and ends the list, which makes an exact
    // comparison fail visibly.
    frames_.feed(core_.take_write());
    std::vector<std::string> lines;
    for (;;) {
      auto frame = frames_.next();
      if (!frame) {
        lines.push_back("broken");
        break;
      }
      if (!*frame) {
        // The leftover bytes stay in the reader, so they are counted again on the next call unless
        // more output completes the frame.
        if (frames_.buffered() > 0) lines.push_back(fmt::format("bytes {}", frames_.buffered()));
        break;
      }
      lines.push_back(describe(**frame));
    }
    return lines;
  }
  // Bypasses the frame reader, for tests of deliberately bad bytes or with a reader of their own.
  // What is taken here will not show up in received() or messages().
  std::string take_raw() { return core_.take_write(); }
  // Everything written since last asked, decoded whole; only after the server's hello.
  std::vector<codec::ServerMessage> messages() {
    // Uses the same reader as received() but does not look at hello_seen_, so the hello must have
    // been read through received() before. A frame that fails to decode fails the test and is left
    // out of the result.
    frames_.feed(core_.take_write());
    std::vector<codec::ServerMessage> out;
    for (auto frame = frames_.next(); frame && *frame; frame = frames_.next()) {
      auto message = codec::decode_server_message(**frame, kVersion);
      EXPECT_TRUE(message);
      if (message) out.push_back(std::move(*message));
    }
    return out;
  }
  // Takes the whole batch of pending actions and keeps its log lines. A restart request in the
  // same batch is dropped with it, which is why the restart test calls take_actions() itself.
  std::vector<GatewayCore::Line> lines() { return core_.take_actions().lines; }

  GatewayCore& core() { return core_; }
  MarketHub& markets() { return markets_; }
  const GatewayTime& now() const { return now_; }

 private:
  std::string describe(std::string_view payload) {
    // The server's first payload is its version reply, laid out unlike the later messages, so it
    // goes to another decoder. The flag is set before decoding: a bad hello is reported once and
    // the next payload is read as an ordinary message.
    if (!hello_seen_) {
      hello_seen_ = true;
      const auto hello = codec::decode_server_hello(payload);
      return hello && *hello ? fmt::format("hello {}", (*hello)->server_version) : "not a hello";
    }
    const auto message = codec::decode_server_message(payload, kVersion);
    if (!message) return "unreadable";
    return std::visit(
        [](const auto& m) -> std::string {
          using M = std::decay_t<decltype(m)>;
          // The chain picks the text by message type at compile time. The wording is a contract
          // with the tests: tick_types() and value_of() parse these lines, and the depth test
          // reads the position from the last character. A type without a branch becomes "other",
          // so an unexpected message still shows up in an exact comparison.
          if constexpr (std::is_same_v<M, codec::ErrorMessage>) {
            return fmt::format("error {} {}", m.id, m.code);
          } else if constexpr (std::is_same_v<M, codec::ManagedAccounts>) {
            return "accounts";
          } else if constexpr (std::is_same_v<M, codec::NextValidId>) {
            return "next id";
          } else if constexpr (std::is_same_v<M, codec::ContractData>) {
            return fmt::format("contract {}", m.req_id);
          } else if constexpr (std::is_same_v<M, codec::ContractDataEnd>) {
            return fmt::format("contract end {}", m.req_id);
          } else if constexpr (std::is_same_v<M, codec::MarketDepthL2>) {
            // Rows that carry a market maker read "depth" and plain price level rows read "level",
            // so a test can tell which of the two messages was used.
            return fmt::format("depth {} op {} side {} pos {}", m.req_id, m.operation, m.side,
                               m.position);
          } else if constexpr (std::is_same_v<M, codec::MarketDepth>) {
            return fmt::format("level {} op {} side {} pos {}", m.req_id, m.operation, m.side,
                               m.position);
          } else if constexpr (std::is_same_v<M, codec::TickByTickTrade>) {
            return fmt::format("trade {} {:.2f} {} at {}", m.req_id, m.price, m.size, m.time);
          } else if constexpr (std::is_same_v<M, codec::CurrentTime>) {
            return fmt::format("time {}", m.time);
          } else if constexpr (std::is_same_v<M, codec::TickPrice>) {
            return fmt::format("price {} {} {:.2f} {} mask {}", m.req_id, m.tick_type, m.price,
                               m.size, m.attr_mask);
          } else if constexpr (std::is_same_v<M, codec::TickSize>) {
            return fmt::format("size {} {} {}", m.req_id, m.tick_type, m.size);
          } else if constexpr (std::is_same_v<M, codec::TickGeneric>) {
            return fmt::format("generic {} {} {}", m.req_id, m.tick_type, m.value);
          } else if constexpr (std::is_same_v<M, codec::TickString>) {
            return fmt::format("string {} {} {}", m.req_id, m.tick_type, m.value);
          } else if constexpr (std::is_same_v<M, codec::TickReqParams>) {
            // An empty exchange field leaves two blanks in a row, as in "params 5 0.25  3", which
            // the futures quote test expects.
            return fmt::format("params {} {} {} {}", m.req_id, m.min_tick, m.bbo_exchange,
                               m.snapshot_permissions);
          } else if constexpr (std::is_same_v<M, codec::MarketDataType>) {
            return fmt::format("data type {} {}", m.req_id, m.market_data_type);
          } else if constexpr (std::is_same_v<M, codec::TickSnapshotEnd>) {
            return fmt::format("snapshot end {}", m.req_id);
          } else {
            return "other";
          }
        },
        *message);
  }

  // The order of these members matters, since C++ initialises them in this order: options_ feeds
  // the market, the pacer and the core, and the core is given the market and the pacer. Moving
  // core_ up would hand it objects not yet built.
  SimOptions options_;
  // Fixed starting points make outputs exact: the wall clock gives "time 1700000000", which falls
  // on 2023-11-14 and decides which futures are listed when no date is set. Two transcripts start
  // at the same steady time, so they can share a pacer and still be compared.
  GatewayTime now_{std::chrono::steady_clock::time_point(100s),
                   std::chrono::system_clock::time_point(1'700'000'000s)};
  MarketHub markets_;
  ibkr::TickByTickPacer own_pacer_;
  GatewayCore core_;
  codec::FrameReader frames_{codec::FrameReader::Role::client};
  bool hello_seen_ = false;
};

Scenario scenario(std::string_view text) {
  // EXPECT is used because an ASSERT cannot return from a function with a result. On a parse error
  // the test is marked failed and goes on with an empty scenario.
  auto parsed = parse_scenario(text);
  EXPECT_TRUE(parsed) << parsed.error().message;
  return parsed ? *parsed : Scenario{};
}

struct HandshakeCase {
  std::string name;
  SimOptions options;
  std::vector<std::string> received;
  bool closing = false;
};

class Handshake : public testing::TestWithParam<HandshakeCase> {};

TEST_P(Handshake, AnswersHelloAndStartApiAsTheOptionsSay) {
  Transcript t(GetParam().options);
  // Client id 7 is one of the refused ids in the RefusedClientId case; the other cases do not
  // depend on it.
  t.start_api(7);
  EXPECT_EQ(t.received(), GetParam().received);
  EXPECT_EQ(t.core().closing(), GetParam().closing);
  // Closing and ended are different states: a core that has decided to close still has output to
  // hand over, so ended() is false here even in the cases where closing() is true.
  EXPECT_FALSE(t.core().ended());
}

// Returns the default options after `change` has edited them, so a test names just what differs.
// The callback runs before this returns, which is why callers may capture locals by reference.
SimOptions with(auto change) {
  SimOptions options;
  change(options);
  return options;
}

// The plain handshake is seven messages, and scenario counts elsewhere in these tests start from
// that number. DropAfterTheNotice shows the counting: the hello is message 1, the notice is
// message 2, and nothing follows. NoHandshake stays silent yet is not closing. The case names
// become test names, so they must be letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Options, Handshake,
    testing::Values(
        HandshakeCase{"Plain",
                      {},
                      {"hello 200", fmt::format("error -1 {}", codec::kSimulatorNoticeCode),
                       "accounts", "next id", "error -1 2104", "error -1 2106", "error -1 2158"}},
        HandshakeCase{"RefusedClientId",
                      with([](auto& o) {
                        o.refuse_client_ids = {3, 7};
                      }),
                      {"hello 200", "error -1 326"},
                      true},
        HandshakeCase{"CloseInHandshake",
                      with([](auto& o) { o.close_in_handshake = true; }),
                      {"hello 200"},
                      true},
        HandshakeCase{"NoHandshake", with([](auto& o) { o.no_handshake = true; }), {}},
        HandshakeCase{"DropAfterTheNotice",
                      with([](auto& o) { o.scenario = scenario("after 2 messages drop"); }),
                      {"hello 200", fmt::format("error -1 {}", codec::kSimulatorNoticeCode)},
                      true}),
    [](const auto& info) { return info.param.name; });

TEST(GatewayCore, HostileOrUnspeakableClientBytesEndTheConnectionWithAReason) {
  struct Case {
    std::string bytes;
    std::string logged;
  };
  // The first case is not the client's protocol at all, so just the start of its log line is
  // compared. The second is a well-formed hello whose range, 100 to 120, does not contain the
  // server's 200.
  const std::vector<Case> cases{
      {"GET / HTTP/1.1\r\n", "conn 1 error: "},
      {codec::encode_client_hello({100, 120, ""}), "conn 1 error: no common version"},
  };
  for (const auto& c : cases) {
    Transcript t({});
    t.send(c.bytes);
    // Unlike a refused client id, these end the connection at once, with nothing written to the
    // client. The reason is found in the log, and the closing line must come last.
    EXPECT_TRUE(t.core().ended()) << c.bytes;
    EXPECT_TRUE(t.received().empty());
    const auto lines = t.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text, "conn 1 closed");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
      return line.text.starts_with(c.logged);
    })) << c.bytes;
  }
}

TEST(GatewayCore, RefusesWhatItCannotServeAndAnswersTheTimeFromItsClock) {
  // The single rejection is used up by the first depth request, id 5. The unknown stock "NOPE"
  // before it does not count towards it.
  Transcript t(with([](auto& o) {
    o.reject_depth = 354;
    o.reject_count = 1;
  }));
  t.start_api();
  t.received();
  t.request(codec::ReqContractData{4, codec::stock_contract("NOPE")});
  t.request(codec::ReqMktDepth{5, codec::stock_contract("AAPL"), 5, true, ""});
  t.request(codec::ReqTickByTickData{6, codec::stock_contract("AAPL"), "Sideways", 0, false});
  t.request(codec::ReqCurrentTime{});
  // The four requests are sent before anything is read, so this also checks that answers keep the
  // order of the requests. Time comes from the transcript's wall clock, which has not moved.
  EXPECT_EQ(t.received(), (std::vector<std::string>{"error 4 200", "error 5 354", "error 6 10189",
                                                    "time 1700000000"}));
  // --reject-count 1: the second depth request is served.
  t.request(codec::ReqMktDepth{8, codec::stock_contract("AAPL"), 1, false, ""});
  // One row was asked for, so the opening book is one insert on each side. Without the smart flag
  // no 2152 notice comes first.
  EXPECT_EQ(t.received(),
            (std::vector<std::string>{"depth 8 op 0 side 1 pos 0", "depth 8 op 0 side 0 pos 0"}));
}

// What a tick-by-tick request got back: refused with a code, or not.
std::string tick_answer(Transcript& t, int req_id, const char* symbol) {
  // Reads everything waiting, so other output is lost to the caller. "served" means that no error
  // came back for this id; a request answered by silence counts as served. The blank after the id
  // in the prefix keeps id 1 from matching an error for id 10.
  t.request(codec::ReqTickByTickData{req_id, codec::stock_contract(symbol), "AllLast", 0, false});
  for (const auto& line : t.received()) {
    if (line.starts_with(fmt::format("error {} ", req_id))) return line;
  }
  return "served";
}

TEST(GatewayCore, ATickByTickRequestWithinFifteenSecondsOfTheLastForItsSymbolIsRefusedOnAnyLink) {
  // Stands for one server seen through two connections. It is declared first so that it outlives
  // both transcripts that refer to it.
  ibkr::TickByTickPacer server_pacer(tick_by_tick_spacing(SimOptions{}));
  Transcript before(SimOptions{}, &server_pacer);
  before.start_api();
  before.received();
  EXPECT_EQ(tick_answer(before, 6, "AAPL"), "served");
  // Neither cancelling the stream nor closing the connection gives the symbol its turn back.
  before.request(codec::CancelTickByTickData{6});
  before.core().close();

  // A client that reconnects at once, as after a gateway restart, on the same server.
  Transcript after(SimOptions{}, &server_pacer);
  after.start_api();
  after.received();
  // Each transcript has its own clock, and both begin at steady time 100 s. The first request was
  // served at 100 s, so this one arrives at 114 s, one second short of the 15 s spacing.
  after.advance(14s);
  EXPECT_EQ(tick_answer(after, 7, "AAPL"), "error 7 10190");
  EXPECT_EQ(tick_answer(after, 8, "MSFT"), "served") << "each instrument has its own spacing";
  // The refusal took no turn: 15 s after the served request the next one is served.
  after.advance(1s);
  // Now at 115 s: exactly the spacing is enough. This request starts a new 15 s, so the one after
  // it is refused again.
  EXPECT_EQ(tick_answer(after, 9, "AAPL"), "served");
  EXPECT_EQ(tick_answer(after, 10, "AAPL"), "error 10 10190");
}

TEST(GatewayCore, TheTickByTickSpacingIsAnOption) {
  struct Case {
    double spacing;
    std::chrono::seconds later;
    const char* answer;
  };
  // A spacing of 0 lets a second request through at the same instant. With 2 s, a request after 1
  // s is refused and one after exactly 2 s is served, so the limit itself counts as far enough
  // apart.
  for (const auto& c :
       {Case{0, 0s, "served"}, Case{2, 1s, "error 7 10190"}, Case{2, 2s, "served"}}) {
    Transcript t(with([&](auto& o) { o.tick_by_tick_spacing = c.spacing; }));
    t.start_api();
    t.received();
    EXPECT_EQ(tick_answer(t, 6, "AAPL"), "served");
    t.request(codec::CancelTickByTickData{6});
    t.advance(c.later);
    EXPECT_EQ(tick_answer(t, 7, "AAPL"), c.answer)
        << c.spacing << " s spacing, " << c.later.count() << " s later";
  }
}

TEST(GatewayCore, ADepthRequestGetsItsWholeBookAtOnceThenOnlyChangesWithinItsRows) {
  Transcript t({});
  t.start_api();
  t.received();
  t.request(codec::ReqMktDepth{9, codec::stock_contract("AAPL"), 3, true, ""});
  const auto opening = t.received();
  // One notice plus three inserts on each side: 1 + 3 + 3 = 7.
  ASSERT_EQ(opening.size(), 7u);
  EXPECT_EQ(opening.front(), "error 9 2152");
  for (std::size_t i = 1; i < opening.size(); ++i) {
    EXPECT_TRUE(opening[i].starts_with("depth 9 op 0 ")) << opening[i];
  }
  // The connection's own market steps only when the loop steps it.
  EXPECT_TRUE(t.core().wants_market_steps());
  for (int i = 0; i < 50; ++i) t.markets().step_each();
  // An insert within the rows pushes the last one out, which goes as a delete just below them.
  for (const auto& line : t.received()) {
    // The line ends in the position, which is a single digit here because three rows were asked
    // for. Inserts and updates must stay within positions 0 to 2; a delete may also name position
    // 3, the row an insert has just pushed out.
    const int position = line.back() - '0';
    const bool deletes = line.find(" op 2 ") != std::string::npos;
    EXPECT_TRUE(line.starts_with("depth 9 ") && position < (deletes ? 4 : 3)) << line;
  }
  t.request(codec::CancelMktDepth{9, true});
  // The compared 21 characters stop at the "c" of the count, because the number of rows sent
  // depends on the steps taken. With its last stream gone the core no longer asks for market
  // steps.
  EXPECT_EQ(t.lines().back().text.substr(0, 21), "sent depth req_id=9 c");
  EXPECT_FALSE(t.core().wants_market_steps());
}

TEST(GatewayCore, FaultBytesGoOutAtTheirCountAndAfterAStallOrADropNothingIsAnswered) {
  struct Case {
    std::string event;
    std::string bytes;
    bool closing;
    bool answers;
  };
  // The first two faults leave the connection answering. A stall sends half a frame and then goes
  // quiet without closing, while a drop closes. The drop has no bytes of its own, and an empty
  // suffix matches whatever was sent, so that row is decided by its two flags.
  const std::vector<Case> cases{
      {"malformed", malformed_depth_frame(-1), false, true},
      {"oversized", oversized_frame_header(), false, true},
      {"stall", half_frame(kVersion), false, false},
      {"drop", "", true, false},
  };
  for (const auto& c : cases) {
    Transcript t(with([&](auto& o) { o.scenario = scenario("after 1 messages " + c.event); }));
    // The first message is the server's hello; the event follows it at once.
    t.hello();
    // Read raw because the frame reader could not get past these bytes.
    const auto sent = t.take_raw();
    EXPECT_TRUE(sent.ends_with(c.bytes)) << c.event;
    EXPECT_EQ(t.core().closing(), c.closing) << c.event;
    t.request(codec::StartApi{0, ""});
    EXPECT_EQ(!t.take_raw().empty(), c.answers) << c.event;
  }
}

TEST(GatewayCore, DepthRowsOfAnOutageWaitForItsEndAndItsTradesAreLost) {
  // Seven messages of handshake, then four opening rows of which three go before the outage;
  // the current time is the twelfth message, and the outage ends with it.
  Transcript t(with([](auto& o) {
    // The count runs: 7 handshake messages, 3 depth rows (8 to 10), the 1100 notice (11), the
    // current time (12), then 1102. Adding a handshake message would move the second event, so
    // this text must follow the handshake's length.
    o.scenario = scenario("after 3 depth broker 1100\nafter 12 messages broker 1102");
  }));
  t.start_api();
  t.received();
  t.request(codec::ReqMktDepth{1, codec::stock_contract("AAPL"), 2, false, ""});
  t.request(codec::ReqTickByTickData{2, codec::stock_contract("AAPL"), "AllLast", 0, false});
  auto lines = t.received();
  // Three of the four opening rows and the outage notice. The fourth row is held back, and the
  // tape request made during the outage adds nothing.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines.back(), "error -1 1100");
  EXPECT_FALSE(t.core().wants_market_steps());
  // The core has stopped asking for steps, so the test steps the hub itself to move the market on
  // during the outage.
  for (int i = 0; i < 200; ++i) t.markets().step_each();
  EXPECT_TRUE(t.received().empty());

  t.request(codec::ReqCurrentTime{});
  lines = t.received();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "time 1700000000");
  EXPECT_EQ(lines[1], "error -1 1102");
  // What was held arrives after the notice: the fourth opening row and the book's changes. A
  // "trade 2" line here would mean that prints of the outage had been queued instead of discarded.
  for (std::size_t i = 2; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with("depth 1 ")) << lines[i];
  }
  EXPECT_TRUE(t.core().wants_market_steps());
}

TEST(GatewayCore, ATradeScriptPlaysOnTheClockItIsGiven) {
  auto script = parse_trade_script("trade 10.10 100 FINRA\nwait 3\ntrade 10.20 200 NSDQ\n");
  ASSERT_TRUE(script) << script.error().message;
  Transcript t(with([&](auto& o) { o.trade_script = *script; }));
  t.start_api();
  t.received();
  t.request(codec::ReqTickByTickData{3, codec::stock_contract("AAPL"), "Last", 0, false});
  // The script starts with the request: its first trade goes out without any step of the market or
  // the clock.
  EXPECT_EQ(t.received(), std::vector<std::string>{"trade 3 10.10 100 at 1700000000"});
  // The loop sleeps until next_wake(), so the core must name the moment of the next scripted
  // trade. When the script has run out it returns the largest time point, meaning that nothing is
  // scheduled.
  EXPECT_EQ(t.core().next_wake(), t.now().steady + 3s);
  t.advance(2s);
  EXPECT_TRUE(t.received().empty());
  t.advance(1s);
  EXPECT_EQ(t.received(), std::vector<std::string>{"trade 3 10.20 200 at 1700000003"});
  EXPECT_EQ(t.core().next_wake(), std::chrono::steady_clock::time_point::max());
}

TEST(GatewayCore, AScriptedRestartAsksTheServerAndEndsTheConnectionAfterWhatIsDue) {
  // The hello is message 1, so the restart comes straight after it and StartApi, sent next, gets
  // no answer.
  Transcript t(with([](auto& o) { o.scenario = scenario("after 1 messages restart 5"); }));
  t.start_api();
  EXPECT_EQ(t.received(), std::vector<std::string>{"hello 200"});
  EXPECT_TRUE(t.core().closing());
  // Taken directly instead of through lines(), which would throw the number of seconds away.
  EXPECT_EQ(t.core().take_actions().restart_seconds, 5);
}

TEST(GatewayCore, DumpBookReportsTheListsTheClientBuiltWhenTheStreamStops) {
  auto script = parse_depth_script("bid 0 insert 10.00 100 NSDQ\nask 0 insert 10.05 200 ARCA\n");
  ASSERT_TRUE(script) << script.error().message;
  Transcript t(with([&](auto& o) {
    o.dump_book = true;
    o.depth_script = *script;
  }));
  t.start_api();
  t.received();
  t.request(codec::ReqMktDepth{4, codec::stock_contract("AAPL"), 5, false, ""});
  EXPECT_EQ(t.received().size(), 2u);
  // Closing ends the open depth stream, and that is when the book is reported.
  t.core().close();
  std::vector<std::string> reports;
  for (const auto& line : t.lines()) {
    // Lines carry a destination, and the dump goes to the report one, apart from the ordinary log
    // lines collected in the same batch.
    if (line.to == GatewayCore::Line::To::report) reports.push_back(line.text);
  }
  ASSERT_EQ(reports.size(), 1u);
  // A row is printed as price, size and venue. The price is printed as a number, so the script's
  // 10.00 comes out as 10.0.
  EXPECT_NE(reports[0].find("[10.05,200,\"ARCA\"]"), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find("[10.0,100,\"NSDQ\"]"), std::string::npos) << reports[0];
}

// The tick types of a quote line's messages, in the order they came.
std::vector<int> tick_types(const std::vector<std::string>& lines) {
  std::vector<int> types;
  for (const auto& line : lines) {
    int req_id = 0;
    int type = 0;
    char kind[16];
    // The width of 15 leaves room for the terminator in the 16 characters. The word must be
    // checked as well as the count of 3: "params 5 0.01" also scans, with the 0 of 0.01 read as a
    // tick type.
    if (std::sscanf(line.c_str(), "%15s %d %d", kind, &req_id, &type) == 3 &&
        (std::string_view(kind) == "price" || std::string_view(kind) == "size" ||
         std::string_view(kind) == "generic" || std::string_view(kind) == "string")) {
      types.push_back(type);
    }
  }
  return types;
}

// The value of the last message of that kind and tick type ("size 5 8 12345" -> "12345").
std::string value_of(const std::vector<std::string>& lines, std::string_view kind, int type) {
  // Works for request id 5, the id the quote tests use for the line they examine. The blank after
  // the type keeps 4 from matching 49. No such line gives an empty string, which callers use to
  // mean "not sent".
  const auto prefix = fmt::format("{} 5 {} ", kind, type);
  std::string value;
  for (const auto& line : lines) {
    if (line.starts_with(prefix)) value = line.substr(prefix.size());
  }
  return value;
}

std::vector<std::string> split(const std::string& text, char by) {
  // Keeps empty fields, so n separators give n + 1 parts: ";;1700000000000" becomes two empty
  // strings and the time. The tape's first two fields are empty when there is no print to report.
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == by) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// The hub files a stock under its symbol and a future under its local symbol, such as "ESH7". The
// symbol must be one the hub holds, because the result is dereferenced.
const Market& market_of(Transcript& t, const char* symbol = "AAPL") {
  const auto* market = t.markets().find(symbol);
  EXPECT_NE(market, nullptr);
  return *market;
}

// Steps the connection's market until `trades` more prints have happened.
void step_until_trades(Transcript& t, std::int64_t trades) {
  // The goal is relative to the day's count so far, which does not start at zero. The limit of
  // 100,000 steps turns a market that no longer trades into a failure instead of an endless loop.
  // The clock stands still, so no sample is taken meanwhile.
  const auto goal = market_of(t).day().trades() + trades;
  for (int i = 0; i < 100'000 && market_of(t).day().trades() < goal; ++i) t.markets().step_each();
  ASSERT_GE(market_of(t).day().trades(), goal);
}

// "233" asks for the tape, which arrives as tick type 48. The id must stay 5 because value_of()
// looks for that number.
const codec::ReqMktData kQuoteWithTape{5, codec::stock_contract("AAPL"), "233", false, false, ""};
// Compared in order of arrival, not as a set. The bid, ask and last sizes have no entries because
// they travel inside their price messages. With the parameters message, the nine ticks make the
// ten opening messages that an outage test below counts on.
const std::vector<int> kLivePicture{1, 2, 4, 6, 7, 8, 9, 14, 49};
// The same nine ticks in the same order under their delayed numbers: 1 becomes 66, 8 becomes 74,
// 49 becomes 90. There is no counterpart of the tape's 48.
const std::vector<int> kDelayedPicture{66, 67, 68, 72, 73, 74, 75, 76, 90};

TEST(QuoteLine, OpensWithTheWholePictureThenSendsWhatChangedAtEachSample) {
  Transcript t({});
  t.start_api();
  t.received();
  t.request(kQuoteWithTape);
  const auto opening = t.received();
  ASSERT_FALSE(opening.empty());
  EXPECT_EQ(opening.front(), "params 5 0.01 9c0001 3");
  auto expected = kLivePicture;
  expected.push_back(48);
  EXPECT_EQ(tick_types(opening), expected);
  // Bid and ask carry their sizes and can be hit at once; not halted; the tape starts with where
  // the day stands, without a print.
  EXPECT_TRUE(value_of(opening, "price", 1).ends_with(" mask 1")) << value_of(opening, "price", 1);
  EXPECT_EQ(value_of(opening, "generic", 49), "0");
  const auto lots_before = std::stoll(value_of(opening, "size", 8));
  const auto first_tape = split(value_of(opening, "string", 48), ';');
  ASSERT_EQ(first_tape.size(), 6u);
  // Fields 0 and 1 are the price and size of a print, and both are empty because none has been
  // reported yet. Field 2 is the wall clock in milliseconds, field 3 the day's volume and field 5
  // is "false" here.
  EXPECT_EQ(first_tape[0] + first_tape[1], "");
  EXPECT_EQ(first_tape[2], "1700000000000");
  EXPECT_EQ(std::stoll(first_tape[3]), lots_before);
  EXPECT_EQ(first_tape[5], "false");
  const auto& day = market_of(t).day();
  EXPECT_EQ(value_of(opening, "price", 9),
            fmt::format("{:.2f} 0 mask 0", dollars(day.prior_close_cents())));
  EXPECT_EQ(lots_before, day.volume() / 100) << "day volume goes out in lots of 100 shares";

  // Prints happen as the market steps, and only the next sample tells of them.
  step_until_trades(t, 3);
  // The steps reached the core but the line sends nothing by itself: it waits for its next sample,
  // 250 ms after the opening.
  EXPECT_TRUE(t.received().empty());
  EXPECT_EQ(t.core().next_wake(), t.now().steady + 250ms);
  t.advance(250ms);
  const auto changes = t.received();
  std::int64_t printed = 0;
  std::string last_print;
  std::int64_t last_total = 0;
  for (const auto& line : changes) {
    if (!line.starts_with("string 5 48 ")) continue;
    // 12 is the length of "string 5 48 ", so the fields start right behind it.
    const auto fields = split(line.substr(12), ';');
    ASSERT_EQ(fields.size(), 6u) << line;
    EXPECT_EQ(fields[5], "true") << line;
    printed += std::stoll(fields[1]);
    last_print = fields[0];
    last_total = std::stoll(fields[3]);
  }
  EXPECT_GE(printed, 300) << "three prints of at least a round lot";
  // The tape gives the size of a print in shares and the running total in lots of 100, so the
  // sizes are added up and divided by 100 before they are compared with the growth in volume.
  EXPECT_EQ(std::stoll(value_of(changes, "size", 8)) - lots_before, printed / 100);
  EXPECT_EQ(last_total, std::stoll(value_of(changes, "size", 8)));
  // The last print is the last price, or a new last size at the same price.
  const auto last = value_of(changes, "price", 4);
  if (!last.empty()) {
    // stod reads the leading number and stops at the blank, which takes the price out of text such
    // as "10.10 100 mask 0".
    EXPECT_EQ(std::stod(last), std::stod(last_print));
  } else {
    EXPECT_FALSE(value_of(changes, "size", 5).empty());
  }
  // Still the starting second: the clock has moved by just 250 ms.
  EXPECT_EQ(value_of(changes, "string", 45), "1700000000");
  // Nothing changed since: the next sample is silent.
  t.advance(250ms);
  EXPECT_TRUE(t.received().empty());
}

TEST(QuoteLine, ACancelStopsTheLineAndACancelOfNoLineIsAnError) {
  Transcript t({});
  t.start_api();
  t.received();
  t.request(kQuoteWithTape);
  const auto opening = t.received();
  // Empties the log, so that the last line read below belongs to the cancel.
  t.lines();
  t.request(codec::CancelMktData{5});
  const auto lines = t.lines();
  ASSERT_FALSE(lines.empty());
  // The count is of the ticks, TICK_REQ_PARAMS aside.
  EXPECT_EQ(lines.back().text, fmt::format("sent quotes req_id=5 count={}", opening.size() - 1));
  step_until_trades(t, 2);
  // A whole second covers four sample times. The market has traded in between, so a line still
  // open would have had something to send.
  t.advance(1s);
  EXPECT_TRUE(t.received().empty());
  EXPECT_EQ(t.core().next_wake(), std::chrono::steady_clock::time_point::max());
  t.request(codec::CancelMktData{5});
  EXPECT_EQ(t.received(), std::vector<std::string>{"error 5 300"});
}

struct Entitlement {
  std::string name;
  QuotePermission permission;
  // Empty means that the client never sends ReqMarketDataType, which is not the same as asking for
  // type 1 by name.
  std::optional<int> market_data_type;
  std::vector<std::string> first;  // the lines before the ticks
  std::vector<int> ticks;
};

class QuoteEntitlement : public testing::TestWithParam<Entitlement> {};

TEST_P(QuoteEntitlement, AnswersAsTheAccountMay) {
  const auto& row = GetParam();
  Transcript t(with([&](auto& o) { o.quote_permission = row.permission; }));
  t.start_api();
  t.received();
  if (row.market_data_type) t.request(codec::ReqMarketDataType{*row.market_data_type});
  t.request(kQuoteWithTape);
  const auto lines = t.received();
  // Checked with ASSERT because the next line takes an iterator row.first.size() places in, which
  // must not run past the end.
  ASSERT_EQ(lines.size(), row.first.size() + row.ticks.size()) << fmt::format("{}", lines.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + row.first.size()), row.first);
  EXPECT_EQ(tick_types(lines), row.ticks);
}

const auto kParams = std::string("params 5 0.01 9c0001 3");

// Codes 10089 and 10168 stand alone, as refusals, while 10167 is a notice with delayed data behind
// it. The data type line reports what is served, not what was asked: a live account asking for 3
// gets 1, and a delayed account asking for 4 gets 3. The live account that did not ask for a type
// gets no such line.
INSTANTIATE_TEST_SUITE_P(
    Permissions, QuoteEntitlement,
    testing::Values(
        Entitlement{"Live",
                    QuotePermission::live,
                    {},
                    {kParams},
                    [] {
                      auto t = kLivePicture;
                      t.push_back(48);
                      return t;
                    }()},
        // An account with live data gets it, whatever type it asked for.
        Entitlement{"LiveAskedDelayed",
                    QuotePermission::live,
                    3,
                    {kParams, "data type 5 1"},
                    [] {
                      auto t = kLivePicture;
                      t.push_back(48);
                      return t;
                    }()},
        Entitlement{"DelayedOnlyAskedLive", QuotePermission::delayed, {}, {"error 5 10089"}, {}},
        Entitlement{
            "DelayedOnlyAskedLiveByName", QuotePermission::delayed, 1, {"error 5 10089"}, {}},
        // Delayed data: the delayed tick types, and no RT_VOLUME though 233 was asked for.
        Entitlement{"DelayedOnlyAskedDelayed",
                    QuotePermission::delayed,
                    3,
                    {"error 5 10167", kParams, "data type 5 3"},
                    kDelayedPicture},
        Entitlement{"DelayedOnlyAskedDelayedFrozen",
                    QuotePermission::delayed,
                    4,
                    {"error 5 10167", kParams, "data type 5 3"},
                    kDelayedPicture},
        Entitlement{"NoneAskedLive", QuotePermission::none, {}, {"error 5 10089"}, {}},
        Entitlement{"NoneAskedDelayed", QuotePermission::none, 3, {"error 5 10168"}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(QuoteLine, TradingStopsForAPlannedHaltAndTick49SaysSo) {
  // Starts 1 s after the market opens and lasts 2 s. Tick 49 reads 2 for a volatility halt, and 1
  // for the general one in the next test.
  Transcript t(with([](auto& o) { o.halt = HaltPlan{1s, 2s, HaltKind::volatility}; }));
  t.start_api();
  t.received();
  // The tape opens the market: the halt counts from then.
  t.request(codec::ReqTickByTickData{6, codec::stock_contract("AAPL"), "AllLast", 0, false});
  t.request(codec::ReqMktData{5, codec::stock_contract("AAPL"), "", false, false, ""});
  EXPECT_EQ(value_of(t.received(), "generic", 49), "0");
  t.advance(1s);
  EXPECT_EQ(value_of(t.received(), "generic", 49), "2");
  const auto trades_before = market_of(t).day().trades();
  for (int i = 0; i < 2000; ++i) t.markets().step_each();
  // The market itself does not print during the halt. It is stepped 2000 times to show that this
  // is not just a gap between prints.
  EXPECT_EQ(market_of(t).day().trades(), trades_before);
  t.advance(250ms);
  for (const auto& line : t.received()) {
    EXPECT_FALSE(line.starts_with("trade 6 ")) << line;
    // The tick types that a trade would move: last price, last size, volume and the two day
    // extremes. Bid and ask are left out of the check, since quoting may go on in a halt.
    for (const auto* traded :
         {"price 5 4 ", "size 5 5 ", "size 5 8 ", "price 5 6 ", "price 5 7 "}) {
      EXPECT_FALSE(line.starts_with(traded)) << line;
    }
  }
  // 1 s + 250 ms + 2 s = 3.25 s since the opening, past the halt's end at 3 s.
  t.advance(2s);
  EXPECT_EQ(value_of(t.received(), "generic", 49), "0");
  step_until_trades(t, 1);
  // No clock movement is needed here: the tape sends a print when it happens, unlike the quote
  // line, which waits for a sample.
  const auto after = t.received();
  EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                          [](const auto& line) { return line.starts_with("trade 6 "); }));
}

TEST(QuoteLine, AScenarioHaltsTheSymbolOfItsStreamForItsSeconds) {
  // "after 0 depth" fires when the depth stream begins, and the halt falls on that stream's
  // symbol. The quote line for the same symbol is already open and must show it too.
  Transcript t(with([](auto& o) { o.scenario = scenario("after 0 depth halt general 3"); }));
  t.start_api();
  t.received();
  t.request(codec::ReqMktData{5, codec::stock_contract("AAPL"), "", false, false, ""});
  EXPECT_EQ(value_of(t.received(), "generic", 49), "0");
  t.request(codec::ReqMktDepth{1, codec::stock_contract("AAPL"), 5, true, ""});
  const auto lines = t.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
    return line.text == "conn 1 halts AAPL for 3 s";
  }));
  // The samples fall at 0.25 s, 2.25 s and 3.25 s after the halt began. The first reports the
  // halt, the second says nothing because tick 49 has not changed, and the third reports its end
  // at 3 s.
  t.advance(250ms);
  EXPECT_EQ(value_of(t.received(), "generic", 49), "1");
  t.advance(2s);
  EXPECT_EQ(value_of(t.received(), "generic", 49), "");
  t.advance(1s);
  EXPECT_EQ(value_of(t.received(), "generic", 49), "0");
}

TEST(QuoteLine, RunsOnWhenDepthAndTheTapeAreRefused) {
  Transcript t(with([](auto& o) {
    o.reject_depth = 10092;
    o.reject_ticks = 10189;
  }));
  t.start_api();
  t.received();
  t.request(codec::ReqMktDepth{1, codec::stock_contract("AAPL"), 5, true, ""});
  t.request(codec::ReqTickByTickData{2, codec::stock_contract("AAPL"), "AllLast", 0, false});
  t.request(codec::ReqMktData{5, codec::stock_contract("AAPL"), "", false, false, ""});
  const auto opening = t.received();
  ASSERT_GE(opening.size(), 3u);
  EXPECT_EQ(opening[0], "error 1 10092");
  EXPECT_EQ(opening[1], "error 2 10189");
  // The two error lines do not disturb this comparison, because tick_types() skips every line that
  // is not a tick.
  EXPECT_EQ(tick_types(opening), kLivePicture);
  step_until_trades(t, 2);
  t.advance(250ms);
  EXPECT_FALSE(value_of(t.received(), "size", 8).empty());
}

TEST(QuoteLine, PausesWhileTheLinkIsDownAndIsForgottenWhenItsDataIsLost) {
  // 1102 means that the link is back with its subscriptions kept, 1101 that they are lost and the
  // client must ask again.
  for (const int restored : {1102, 1101}) {
    SCOPED_TRACE(restored);
    // Seven messages of handshake and ten of the quote line's opening; the depth request's 2152
    // notice is the eighteenth, the outage the nineteenth, the current time the twentieth.
    Transcript t(with([&](auto& o) {
      o.scenario =
          scenario(fmt::format("after 0 depth broker 1100\nafter 20 messages broker {}", restored));
    }));
    t.start_api();
    t.received();
    t.request(codec::ReqMktData{5, codec::stock_contract("AAPL"), "", false, false, ""});
    EXPECT_EQ(t.received().size(), 10u);
    t.request(codec::ReqMktDepth{1, codec::stock_contract("AAPL"), 5, true, ""});
    EXPECT_EQ(t.received(), (std::vector<std::string>{"error 1 2152", "error -1 1100"}));
    // Makes the day's volume grow during the outage, so a line that survives has a change to
    // report afterwards.
    step_until_trades(t, 2);
    // No sample is scheduled while the link is down, so the loop is not woken for nothing.
    EXPECT_EQ(t.core().next_wake(), std::chrono::steady_clock::time_point::max());
    t.advance(1s);
    EXPECT_TRUE(t.received().empty());
    t.lines();
    t.request(codec::ReqCurrentTime{});
    auto lines = t.received();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], fmt::format("error -1 {}", restored));
    t.advance(250ms);
    // The market traded on: a line kept through the outage shows it at its next sample.
    const auto after = t.received();
    // Exactly one of two things happens: after 1102 the line reports its new volume and is not
    // logged as finished; after 1101 it sends nothing and its closing log line appears.
    EXPECT_EQ(value_of(after, "size", 8).empty(), restored == 1101);
    const auto logged = t.lines();
    EXPECT_EQ(
        std::any_of(logged.begin(), logged.end(),
                    [](const auto& l) { return l.text.starts_with("sent quotes req_id=5 "); }),
        restored == 1101);
  }
}

TEST(QuoteLine, RefusesWhatTheBrokerRefuses) {
  Transcript t({});
  t.start_api();
  t.received();
  t.request(codec::ReqMktData{4, codec::stock_contract("NOPE"), "", false, false, ""});
  // A snapshot cannot be combined with a list of generic ticks: error 321. The same snapshot
  // without the list is served below.
  t.request(codec::ReqMktData{6, codec::stock_contract("AAPL"), "233", true, false, ""});
  EXPECT_EQ(t.received(), (std::vector<std::string>{"error 4 200", "error 6 321"}));
  // A snapshot: the picture once, its end, and no line left open.
  t.request(codec::ReqMktData{7, codec::stock_contract("AAPL"), "", true, false, ""});
  const auto snapshot = t.received();
  ASSERT_FALSE(snapshot.empty());
  EXPECT_EQ(snapshot.back(), "snapshot end 7");
  EXPECT_EQ(tick_types(snapshot), kLivePicture);
  t.advance(1s);
  EXPECT_TRUE(t.received().empty());
  // An account has 100 market data lines.
  for (int id = 100; id < 200; ++id) {
    t.request(codec::ReqMktData{id, codec::stock_contract("MSFT"), "", false, false, ""});
  }
  t.received();
  t.request(codec::ReqMktData{200, codec::stock_contract("MSFT"), "", false, false, ""});
  // A request id whose line is open is refused, however many lines are left.
  t.request(codec::ReqMktData{100, codec::stock_contract("AAPL"), "", false, false, ""});
  // Id 100 is a duplicate and the lines are full as well, and the answer is 322 and not 101: the
  // check for an open id comes before the limit.
  EXPECT_EQ(t.received(), (std::vector<std::string>{"error 200 101", "error 100 322"}));
}

TEST(DepthNotice, RowsOfVenuesWithoutPermissionNeverReachTheClient) {
  const std::vector<std::string> missing{"ARCA", "IEX"};
  Transcript t(with([&](auto& o) { o.missing_depth_venues = missing; }));
  t.start_api();
  t.received();
  constexpr int kRows = 5;
  t.request(codec::ReqMktDepth{9, codec::stock_contract("AAPL"), kRows, true, ""});
  // The client's lists, kept as the broker numbers rows; and every venue it was sent, where the
  // rows' views of them stay valid.
  std::vector<DepthRow> bids, asks;
  // A deque does not move its strings when it grows. In a vector, growth would relocate them and
  // leave the rows' views dangling.
  std::deque<std::string> venues;
  codec::FrameReader frames{codec::FrameReader::Role::client};
  // Uses a reader of its own on the raw bytes. That works because received() has already consumed
  // the hello, so these bytes begin at a frame boundary. Messages other than market maker rows,
  // such as the notice, are passed over.
  const auto take = [&] {
    frames.feed(t.take_raw());
    for (auto frame = frames.next(); frame && *frame; frame = frames.next()) {
      const auto message = codec::decode_server_message(**frame, kVersion);
      const auto* row = message ? std::get_if<codec::MarketDepthL2>(&*message) : nullptr;
      if (!row) continue;
      venues.push_back(row->market_maker);
      // Prices arrive as floating point dollars and are rounded to whole cents: 10.05 * 100 may
      // come out slightly off 1005, and a plain cast could lose a cent.
      const DepthChange change{row->position,
                               static_cast<Operation>(row->operation),
                               static_cast<Side>(row->side),
                               {static_cast<std::int64_t>(std::llround(row->price * 100)),
                                static_cast<std::int64_t>(row->size), venues.back()}};
      // Applied strictly in order, since a position refers to the list as the previous change left
      // it. A change that does not fit the list stops this batch.
      ASSERT_TRUE(apply_change(change.side == Side::bid ? bids : asks, change));
    }
  };
  take();
  for (int i = 0; i < 2000; ++i) {
    t.markets().step_each();
    take();
  }
  // Guards the loop below against passing because hardly any rows came.
  EXPECT_GT(venues.size(), 100u);
  for (const auto& venue : venues) EXPECT_TRUE(venue != "ARCA" && venue != "IEX") << venue;
  // What the client holds is the book's first rows among those it may see.
  for (const Side side : {Side::bid, Side::ask}) {
    std::vector<std::pair<std::int64_t, std::string>> seen, held;
    for (const auto& row : market_of(t).book().rows(side)) {
      // Positions count just the rows the client may see. With a book of ARCA, NSDQ, IEX, BATS the
      // client holds NSDQ at 0 and BATS at 1. The filter must therefore come before the cut to
      // five rows, otherwise hidden rows would use up places.
      if (row.exchange != "ARCA" && row.exchange != "IEX" && seen.size() < kRows) {
        seen.emplace_back(row.price_cents, std::string(row.exchange));
      }
    }
    for (const auto& row : side == Side::bid ? bids : asks) {
      held.emplace_back(row.price_cents, std::string(row.exchange));
    }
    EXPECT_EQ(held, seen);
  }
}

TEST(DepthNotice, NamesTheVenuesThatLackPermissionAndKeepsThemOutOfTheDepthList) {
  // A venue without permission moves from the depth list to the end of the text, and the
  // top-of-book list stays the same. In the second call ARCA and IEX leave the depth list and are
  // named last, in the order given.
  EXPECT_EQ(depth_exchanges_notice(kDefaultMissingDepthVenues),
            "Exchanges - Depth: NSDQ; ARCA; BATS; EDGX; IEX; NYSE; MEMX; DRCTEDGE; Top: BYX; "
            "EDGEA; AMEX; PEARL; LTSE; PSX; ISE; CHX; Need additional market data permissions - "
            "Depth: NYSENAT");
  EXPECT_EQ(depth_exchanges_notice({"ARCA", "IEX"}),
            "Exchanges - Depth: NSDQ; BATS; EDGX; NYSE; MEMX; DRCTEDGE; Top: BYX; EDGEA; AMEX; "
            "PEARL; LTSE; PSX; ISE; CHX; Need additional market data permissions - Depth: ARCA; "
            "IEX");
}

// Futures: listed by the date, looked up at their exchange, streamed by the contract the lookup
// gave.

SimOptions on_day(std::string_view yyyymmdd) {
  SimOptions options;
  options.today = parse_date(yyyymmdd);
  return options;
}

// `month` takes either a month, "202706", or a full last trade date, "20270618"; the lookup tests
// use both forms. Fields left empty do not narrow the request.
codec::Contract future(std::string symbol, std::string exchange, std::string month = {},
                       std::string local_symbol = {}) {
  codec::Contract contract;
  contract.symbol = std::move(symbol);
  contract.sec_type = "FUT";
  contract.last_trade_date_or_contract_month = std::move(month);
  contract.exchange = std::move(exchange);
  contract.currency = "USD";
  contract.local_symbol = std::move(local_symbol);
  return contract;
}

// The contract as a client names it from then on: as the record gave it.
codec::Contract named_by(const codec::ContractDetails& record) {
  codec::Contract contract;
  contract.con_id = record.con_id;
  contract.symbol = record.symbol;
  contract.sec_type = record.sec_type;
  contract.last_trade_date_or_contract_month = record.last_trade_date_or_contract_month;
  contract.multiplier = record.multiplier;
  contract.exchange = record.exchange;
  contract.currency = record.currency;
  contract.local_symbol = record.local_symbol;
  contract.trading_class = record.trading_class;
  return contract;
}

// The records a lookup got, after checking that they ended as a lookup ends; none for a 200.
std::vector<codec::ContractDetails> looked_up(Transcript& t, const codec::Contract& contract) {
  // Uses request id 4 and drains the output, so a test must have read what it still needs before
  // looking anything up. It reads through messages(), so the handshake must be out of the way too.
  t.request(codec::ReqContractData{4, contract});
  std::vector<codec::ContractDetails> records;
  const auto answer = t.messages();
  for (const auto& message : answer) {
    if (const auto* data = std::get_if<codec::ContractData>(&message)) {
      records.push_back(data->details);
    }
  }
  if (records.empty()) {
    const auto* error = answer.size() == 1 ? std::get_if<codec::ErrorMessage>(&answer[0]) : nullptr;
    EXPECT_TRUE(error && error->id == 4 && error->code == 200);
  } else {
    // n records are followed by one end message, hence n + 1. When nothing matches, the error 200
    // stands alone, without an end message.
    EXPECT_EQ(answer.size(), records.size() + 1);
    EXPECT_TRUE(std::holds_alternative<codec::ContractDataEnd>(answer.back()));
  }
  return records;
}

codec::ContractDetails the_record(Transcript& t, const codec::Contract& contract) {
  auto records = looked_up(t, contract);
  EXPECT_EQ(records.size(), 1u);
  // With no record the count has already failed the test, and an empty record is returned so that
  // the caller does not read from an empty list.
  return records.empty() ? codec::ContractDetails{} : records.front();
}

struct FutureLookupCase {
  std::string_view name;
  std::string_view today;  // empty: the transcript's wall clock, 2023-11-14
  codec::Contract contract;
  std::vector<std::string> local_symbols;  // none: error 200
};

// No symbol and no exchange: the id alone must find the contract in a lookup. The tape test adds
// the exchange before it asks for data.
codec::Contract by_con_id(std::int32_t con_id) {
  codec::Contract contract;
  contract.con_id = con_id;
  contract.sec_type = "FUT";
  return contract;
}

codec::Contract with_trading_class(codec::Contract contract, std::string trading_class) {
  contract.trading_class = std::move(trading_class);
  return contract;
}

TEST(FutureLookup, AnswersTheRootAtItsOwnExchangeNarrowedByWhatTheRequestNames) {
  // The letter is the month and the digit the year: H, M, U and Z are March, June, September and
  // December, so ESH7 is March 2027. The lists are compared in order, earliest month first.
  const std::vector<std::string> es{"ESH7", "ESM7", "ESU7", "ESZ7"};
  // Dates are matched exactly: 20270618 finds June and 20270617 finds nothing. A month drops out
  // the day after its last trade date, so March, which ends on 20270319, is gone on 20270320. On
  // the wall clock's date in November 2023 the first of four months is December, ESZ3. A stock
  // contract for "ES" must not find the future.
  const std::vector<FutureLookupCase> cases{
      {"every month", "20270103", future("ES", "CME"), es},
      {"the date of the wall clock", "", future("ES", "CME"), {"ESZ3", "ESH4", "ESM4", "ESU4"}},
      {"NQ", "20270103", future("NQ", "CME"), {"NQH7", "NQM7", "NQU7", "NQZ7"}},
      {"crude at NYMEX",
       "20270103",
       future("CL", "NYMEX"),
       {"CLG7", "CLH7", "CLJ7", "CLK7", "CLM7", "CLN7"}},
      {"crude at CME", "20270103", future("CL", "CME"), {}},
      {"ES at NYMEX", "20270103", future("ES", "NYMEX"), {}},
      {"GLOBEX", "20270103", future("ES", "GLOBEX"), {}},
      {"a root not listed", "20270103", future("ZZ", "CME"), {}},
      {"a month", "20270103", future("ES", "CME", "202706"), {"ESM7"}},
      {"a last trade date", "20270103", future("ES", "CME", "20270618"), {"ESM7"}},
      {"a day that is no last trade date", "20270103", future("ES", "CME", "20270617"), {}},
      {"a month not listed", "20270103", future("ES", "CME", "202701"), {}},
      {"a month past its last trade date", "20270320", future("ES", "CME", "202703"), {}},
      {"a local symbol", "20270103", future("ES", "CME", "", "ESU7"), {"ESU7"}},
      {"a conId alone", "20270103", by_con_id(620002709), {"ESU7"}},
      {"another trading class", "20270103", with_trading_class(future("ES", "CME"), "MES"), {}},
      {"the stock ES", "20270103", codec::stock_contract("ES"), {}},
  };
  for (const auto& c : cases) {
    Transcript t(c.today.empty() ? SimOptions{} : on_day(c.today));
    t.start_api();
    t.received();
    std::vector<std::string> listed;
    for (const auto& record : looked_up(t, c.contract)) listed.push_back(record.local_symbol);
    EXPECT_EQ(listed, c.local_symbols) << c.name;
  }
}

TEST(FutureLookup, ARecordCarriesTheContractAsTheBrokerDescribesIt) {
  Transcript t(on_day("20270103"));
  t.start_api();
  t.received();
  const auto es = the_record(t, future("ES", "CME", "", "ESH7"));
  EXPECT_EQ(es.symbol, "ES");
  EXPECT_EQ(es.sec_type, "FUT");
  EXPECT_EQ(es.last_trade_date_or_contract_month, "20270319");
  EXPECT_EQ(es.last_trade_date, "20270319");
  EXPECT_EQ(es.exchange, "CME");
  EXPECT_EQ(es.currency, "USD");
  EXPECT_EQ(es.market_name, "ES");
  EXPECT_EQ(es.trading_class, "ES");
  EXPECT_EQ(es.min_tick, 0.25);
  EXPECT_EQ(es.multiplier, "50");
  EXPECT_EQ(es.long_name, "E-mini S&P 500");
  EXPECT_EQ(es.contract_month, "202703");
  EXPECT_EQ(es.time_zone_id, "US/Central");
  EXPECT_EQ(es.industry, "");
  EXPECT_EQ(es.category, "");
  const auto cl = the_record(t, future("CL", "NYMEX", "202703"));
  EXPECT_EQ(cl.local_symbol, "CLH7");
  // The March crude contract stops trading in February, so its last trade date cannot be derived
  // from the contract month by looking within that month.
  EXPECT_EQ(cl.last_trade_date, "20270222");
  EXPECT_EQ(cl.min_tick, 0.01);
  EXPECT_EQ(cl.multiplier, "1000");
  EXPECT_EQ(cl.long_name, "Light Sweet Crude Oil");
  EXPECT_EQ(cl.time_zone_id, "US/Eastern");
  EXPECT_NE(cl.con_id, es.con_id);
  // What the client then names goes back to the same record.
  EXPECT_EQ(the_record(t, named_by(es)), es);
}

// Whether a price lies on a step of `step` dollars.
bool on_step(double price, double step) {
  // Compares the number of steps with the nearest whole number, with a tolerance because a step
  // such as 0.01 has no exact binary form. 6000.25 at 0.25 is 24001 steps and passes; 6000.30 is
  // 24001.2 and does not.
  const double steps = price / step;
  return std::abs(steps - std::round(steps)) < 1e-6;
}

// The lists a client builds from a future's depth, message 12 rows at the step of `step` dollars.
struct LevelLists {
  std::vector<DepthRow> bids;
  std::vector<DepthRow> asks;

  // Must be given every batch in order, starting with the opening one, because positions refer to
  // the lists built so far. A message of another type or for another request stops it, so callers
  // must read unrelated answers first. The venue is left empty, since these rows carry none.
  void apply(const std::vector<codec::ServerMessage>& messages, int req_id, double step) {
    for (const auto& message : messages) {
      // Neither the SMART rows with their market makers nor a venues notice.
      const auto* row = std::get_if<codec::MarketDepth>(&message);
      ASSERT_NE(row, nullptr) << message.index();
      ASSERT_EQ(row->req_id, req_id);
      ASSERT_TRUE(on_step(row->price, step)) << row->price;
      ASSERT_EQ(row->size, std::round(row->size));
      const DepthChange change{
          row->position, static_cast<Operation>(row->operation), static_cast<Side>(row->side),
          DepthRow{std::llround(row->price * 100), static_cast<std::int64_t>(row->size), {}}};
      ASSERT_TRUE(apply_change(change.side == Side::bid ? bids : asks, change));
    }
  }
};

TEST(FutureDepth, IsTheExchangesBookOfPriceLevelsInUpdateMktDepthRows) {
  auto options = on_day("20270103");
  options.dump_book = true;
  Transcript t(options);
  t.start_api();
  t.received();
  const auto es = the_record(t, future("ES", "CME", "202703"));
  // Twenty rows asked for; CME shows ten levels.
  t.request(codec::ReqMktDepth{6, named_by(es), 20, false, ""});
  LevelLists client;
  auto& bids = client.bids;
  auto& asks = client.asks;
  const auto opening = t.messages();
  // Ten levels on each side, although twenty were asked for.
  ASSERT_EQ(opening.size(), 20u);
  client.apply(opening, 6, 0.25);
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 50; ++i) t.markets().step_each();
    client.apply(t.messages(), 6, 0.25);
    ASSERT_LE(bids.size(), 10u);
    ASSERT_LE(asks.size(), 10u);
    // One row a price, bids falling and asks rising, around 6000; a level holds 5 or more.
    for (const auto* side : {&bids, &asks}) {
      for (std::size_t i = 0; i < side->size(); ++i) {
        EXPECT_GE((*side)[i].size, 5);
        // In cents: 6000 dollars, give or take 50.
        EXPECT_NEAR(static_cast<double>((*side)[i].price_cents), 600000, 5000);
        if (i == 0) continue;
        const auto gap = (*side)[i].price_cents - (*side)[i - 1].price_cents;
        // Bids must fall and asks must rise strictly, so two rows at one price fail as well. The
        // signed difference is compared with 0 according to the side.
        EXPECT_EQ(side == &bids ? gap < 0 : gap > 0, true) << round << " " << i;
      }
    }
    ASSERT_FALSE(bids.empty() || asks.empty());
    EXPECT_LT(bids.front().price_cents, asks.front().price_cents);
  }
  // The rows the client built are the market's own, its month's.
  const auto* market = t.markets().find("ESH7");
  ASSERT_NE(market, nullptr);
  EXPECT_EQ(bids.size(), std::min<std::size_t>(10, market->book().rows(Side::bid).size()));
  // Clears the log so that the three lines counted below come from the cancel.
  t.lines();
  t.request(codec::CancelMktDepth{6, false});
  const auto lines = t.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].text.substr(0, 21), "sent depth req_id=6 c");
  // --dump-book prints the lists as the client holds them: no market makers.
  EXPECT_EQ(lines[2].text.find("CME"), std::string::npos) << lines[2].text;
  // The venue field is printed as an empty string, not left out, so a dumped row has the same
  // three fields as a stock's.
  EXPECT_NE(lines[2].text.find(",\"\"]"), std::string::npos) << lines[2].text;
}

struct LevelDepthCase {
  std::string_view local_symbol;
  codec::Contract lookup;
  double step;
  int rows;            // asked for
  std::size_t levels;  // shown
};

TEST(FutureDepth, TheClientsLevelsStayEveryStepFromTheTouchOutAndAreTheMarketsOwn) {
  const std::vector<LevelDepthCase> cases{
      {"ESH7", future("ES", "CME", "202703"), 0.25, 10, 10},
      {"CLJ7", future("CL", "NYMEX", "202704"), 0.01, 10, 10},
      {"NQH7", future("NQ", "CME", "202703"), 0.25, 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.local_symbol);
    Transcript t(on_day("20270103"));
    t.start_api();
    t.received();
    // The lookup runs completely while the arguments are built, so its answers are already
    // consumed when the depth request goes out.
    t.request(codec::ReqMktDepth{7, named_by(the_record(t, c.lookup)), c.rows, false, ""});
    LevelLists client;
    client.apply(t.messages(), 7, c.step);
    const auto* market = t.markets().find(std::string(c.local_symbol));
    ASSERT_NE(market, nullptr);
    // The step in whole cents, 25 for 0.25 and 1 for 0.01, so the neighbour check below is exact
    // integer arithmetic.
    const auto step_cents = std::llround(c.step * 100);
    for (int i = 0; i < 3000; ++i) {
      t.markets().step_each();
      client.apply(t.messages(), 7, c.step);
      for (const Side side : {Side::bid, Side::ask}) {
        const auto& held = side == Side::bid ? client.bids : client.asks;
        const auto& book = market->book().rows(side);
        // Checked after every single step, so that a level missing for one step is caught even if
        // the next step would bring it back.
        ASSERT_EQ(held.size(), std::min(c.levels, book.size())) << "step " << i;
        // Away from the touch means down for bids and up for asks. With ES at 25 cents, a bid of
        // 600000 must be followed by 599975 and then 599950.
        const auto outward = side == Side::bid ? -step_cents : step_cents;
        for (std::size_t at = 0; at < held.size(); ++at) {
          ASSERT_EQ(held[at].price_cents, book[at].price_cents) << "step " << i << " row " << at;
          ASSERT_EQ(held[at].size, book[at].size) << "step " << i << " row " << at;
          if (at == 0) continue;
          ASSERT_EQ(held[at].price_cents, held[at - 1].price_cents + outward)
              << "a level missing, step " << i << " row " << at;
        }
      }
      // The book may be short of up to three levels for a moment: at least 7 of 10, or 2 of 5.
      // Adding 3 on the left avoids a subtraction on unsigned sizes.
      ASSERT_GE(client.bids.size() + 3, c.levels);
      ASSERT_GE(client.asks.size() + 3, c.levels);
      const auto spread = client.asks.front().price_cents - client.bids.front().price_cents;
      ASSERT_TRUE(spread == step_cents || spread == 2 * step_cents) << "step " << i;
    }
  }
}

TEST(FutureDepth, SmartDepthOrAnUnlistedMonthIsRefusedAsTheBrokerRefusesIt) {
  Transcript t(on_day("20270103"));
  t.start_api();
  t.received();
  auto smart = future("ES", "CME", "", "ESH7");
  // The smart flag alone is enough for 10092, even with the right exchange named. The expired
  // ESH6, the unlisted exchange and the root that matches several months fail at finding the
  // contract, with 200.
  t.request(codec::ReqMktDepth{6, smart, 10, true, ""});
  smart.exchange = "SMART";
  t.request(codec::ReqMktDepth{7, smart, 10, true, ""});
  t.request(codec::ReqMktDepth{8, future("ES", "CME", "", "ESH6"), 10, false, ""});
  t.request(codec::ReqMktDepth{9, future("ES", "GLOBEX", "", "ESH7"), 10, false, ""});
  // All live months at once name no one contract.
  t.request(codec::ReqMktDepth{10, future("ES", "CME"), 10, false, ""});
  EXPECT_EQ(t.received(), (std::vector<std::string>{"error 6 10092", "error 7 10092", "error 8 200",
                                                    "error 9 200", "error 10 200"}));
  EXPECT_EQ(error_text(10092),
            "Deep market data is not supported for this combination of security type/exchange");
}

TEST(FutureTrades, PrintOnTheStepAtTheExchangeAndEachMonthIsPacedOnItsOwn) {
  Transcript t(on_day("20270103"));
  t.start_api();
  t.received();
  const auto cl = the_record(t, future("CL", "NYMEX", "", "CLH7"));
  // Asks by id here, while the later request for the same month spells the contract out in full.
  // The pacer must treat both as one instrument.
  auto by_id = by_con_id(cl.con_id);
  by_id.exchange = "NYMEX";
  t.request(codec::ReqTickByTickData{3, by_id, "AllLast", 0, false});
  EXPECT_EQ(t.received(), std::vector<std::string>{});
  std::vector<codec::TickByTickTrade> prints;
  // Stops after twenty prints, or after 2000 steps if they do not come, in which case the count
  // below fails.
  for (int i = 0; i < 2000 && prints.size() < 20; ++i) {
    t.markets().step_each();
    for (auto& message : t.messages()) {
      if (auto* print = std::get_if<codec::TickByTickTrade>(&message)) {
        prints.push_back(*print);
      }
    }
  }
  ASSERT_EQ(prints.size(), 20u);
  for (const auto& print : prints) {
    EXPECT_EQ(print.exchange, "NYMEX");
    EXPECT_TRUE(on_step(print.price, 0.01)) << print.price;
    EXPECT_NEAR(print.price, 70, 2);
    EXPECT_GE(print.size, 1);
    EXPECT_EQ(print.size, std::round(print.size));
  }
  // Another month is another instrument; the same month again is within its 15 s.
  t.request(codec::ReqTickByTickData{4, named_by(the_record(t, future("CL", "NYMEX", "202704"))),
                                     "AllLast", 0, false});
  // The clock has not moved since the first request, so CLH7 is still within its spacing and is
  // refused, while CLJ7, asked for just before, is not.
  t.request(codec::ReqTickByTickData{5, named_by(cl), "AllLast", 0, false});
  const auto answers = t.received();
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "error 5 10190"), 1);
  EXPECT_EQ(std::count_if(answers.begin(), answers.end(),
                          [](const auto& line) { return line.starts_with("error 4"); }),
            0);
}

TEST(FutureQuotes, TheLineGivesTheContractsStepAndItsVolumeInContracts) {
  Transcript t(on_day("20270103"));
  t.start_api();
  t.received();
  const auto es = the_record(t, future("ES", "CME", "202703"));
  t.request(codec::ReqMktData{5, named_by(es), "", false, false, ""});
  const auto opening = t.received();
  ASSERT_FALSE(opening.empty());
  EXPECT_EQ(opening.front(), "params 5 0.25  3");
  EXPECT_EQ(tick_types(opening), kLivePicture);
  const auto& day = market_of(t, "ESH7").day();
  // The volume goes out undivided, whereas the stock test above expects it in lots of 100.
  EXPECT_EQ(value_of(opening, "size", 8), fmt::format("{}", day.volume()));
  // The price ticks of the opening picture: 8 and 49 are absent because they come as a size and a
  // generic tick. value_of() returns the price followed by size and mask, and stod reads the price
  // alone.
  for (const int type : {1, 2, 4, 6, 7, 9, 14}) {
    EXPECT_TRUE(on_step(std::stod(value_of(opening, "price", type)), 0.25)) << type;
  }
}

// The messages of whole frames, the server's hello left out; a 200's time zeroed, since a
// replay answers an unrecorded request with its own clock.
std::vector<codec::ServerMessage> decoded(const std::string& bytes, bool with_hello) {
  codec::FrameReader reader{codec::FrameReader::Role::client};
  reader.feed(bytes);
  std::vector<codec::ServerMessage> out;
  for (auto frame = reader.next(); frame && *frame; frame = reader.next()) {
    if (with_hello) {
      with_hello = false;
      continue;
    }
    auto message = codec::decode_server_message(**frame, kVersion);
    EXPECT_TRUE(message);
    if (!message) continue;
    // Applied to errors of every code, so no comparison depends on when an error was made.
    if (auto* error = std::get_if<codec::ErrorMessage>(&*message)) error->error_time_ms = 0;
    out.push_back(std::move(*message));
  }
  return out;
}

std::vector<codec::ServerMessage> answering(const std::vector<codec::ServerMessage>& messages,
                                            std::int32_t req_id) {
  std::vector<codec::ServerMessage> out;
  for (const auto& message : messages) {
    // Keeps the order within one request and drops messages of other requests, so streams that
    // were interleaved differently can still be compared.
    if (request_id_of(message) == req_id) out.push_back(message);
  }
  return out;
}

TEST(FutureRecording, AReplayAnswersTheSameLookupsAndBookOfTheSameContract) {
  Transcript gateway(on_day("20270103"));
  SessionRecorder recorder(1'000'000);
  std::string file;
  std::string from_gateway;
  std::int64_t us = 0;
  // Each client write moves the recording's time on by 1000 microseconds, and gateway output gets
  // the time of the last client write. The recorder sees the bytes before the gateway does, so a
  // request is recorded ahead of its answer.
  const auto client = [&](const std::string& bytes) {
    us += 1000;
    file += recorder.from_client(bytes, us);
    gateway.send(bytes);
  };
  const auto gateway_wrote = [&] {
    // The same bytes go to the recording and to from_gateway, the reference the replay is compared
    // with.
    auto bytes = gateway.take_raw();
    file += recorder.from_gateway(bytes, us);
    from_gateway += bytes;
    return decoded(bytes, false);
  };
  const auto hello = codec::encode_client_hello({kVersion, kVersion, ""});
  client(hello);
  // The gateway's hello is recorded but kept out of from_gateway, so that decoding it later starts
  // with an ordinary message.
  file += recorder.from_gateway(gateway.take_raw(), us);
  client(codec::encode_request(codec::StartApi{0, ""}, kVersion));
  gateway_wrote();
  // A lookup as the client makes it: CME first, where crude is not, then NYMEX.
  const auto at_cme = codec::ReqContractData{1, future("CL", "CME", "202703")};
  const auto at_nymex = codec::ReqContractData{2, future("CL", "NYMEX", "202703")};
  client(codec::encode_request(at_cme, kVersion));
  client(codec::encode_request(at_nymex, kVersion));
  const auto looked_up = gateway_wrote();
  // One error for the lookup at CME, then a record and its end for the one at NYMEX. The record is
  // therefore at index 1.
  ASSERT_EQ(looked_up.size(), 3u);
  const auto& clh7 = std::get<codec::ContractData>(looked_up[1]).details;
  const auto depth = codec::ReqMktDepth{3, named_by(clh7), 5, false, ""};
  client(codec::encode_request(depth, kVersion));
  for (int i = 0; i < 200; ++i) gateway.markets().step_each();
  const auto book = gateway_wrote();
  // Five rows a side open with ten messages, so more than ten proves that later changes were
  // recorded too.
  ASSERT_GT(book.size(), 10u);
  ASSERT_FALSE(recorder.failure());

  const auto recording = parse_recording(file);
  ASSERT_TRUE(recording) << recording.error().message;
  const auto index = index_recording(*recording);
  ReplayPlayer replay(index, 0);
  // One fixed time is passed to every call below, so the result does not depend on how fast the
  // test runs.
  const auto t0 = ReplayPlayer::Clock::now();
  const auto replay_gets = [&](const std::string& frame) {
    // The player takes a frame without its four-byte length prefix, which encode_request puts in
    // front.
    ASSERT_TRUE(replay.on_client_frame(std::string_view(frame).substr(4), t0));
  };
  // The hello starts with a four-byte marker before its length prefix. The marker is cut here and
  // the prefix in the lambda.
  replay_gets(hello.substr(4));
  // Discards the replayed hello, so that what is decoded below holds ordinary messages, as
  // from_gateway does.
  replay.take_output();
  replay_gets(codec::encode_request(codec::StartApi{0, ""}, kVersion));
  // In another order, and with a lookup the recording does not hold.
  replay_gets(codec::encode_request(at_nymex, kVersion));
  replay_gets(codec::encode_request(depth, kVersion));
  replay_gets(codec::encode_request(at_cme, kVersion));
  replay_gets(codec::encode_request(codec::ReqContractData{4, future("CL", "GLOBEX")}, kVersion));
  replay.play_due(t0, 1 << 20);
  const auto replayed = decoded(replay.take_output(), false);
  const auto recorded = decoded(from_gateway, false);
  // Compared request by request because the replay was asked in another order: depth before the
  // failed lookup at CME. Within one request the messages must match in content and order.
  for (const std::int32_t req_id : {1, 2, 3}) {
    EXPECT_EQ(answering(replayed, req_id), answering(recorded, req_id)) << req_id;
  }
  EXPECT_EQ(
      answering(replayed, 4),
      (std::vector<codec::ServerMessage>{codec::ErrorMessage{4, 200, error_text(200), "", 0}}));
}

}  // namespace
}  // namespace quelmir::sim
