#include "gateway_core.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fault_bytes.hpp"
#include "quelmir/ibkr/codec/handshake.hpp"
#include "quelmir/ibkr/codec/simulator_notice.hpp"

namespace quelmir::sim {
namespace {

namespace codec = ibkr::codec;
using namespace std::chrono_literals;

constexpr int kVersion = 200;

// A client's view of one connection to the core: requests in as bytes, what came back decoded
// into one short line a message, and a clock that moves only when told.
class Transcript {
 public:
  explicit Transcript(SimOptions options)
      : options_(std::move(options)), markets_(options_.seed, 1, 0), core_(options_, 1, markets_) {
    markets_.listen([this](const std::string& symbol, const Market& market, const Step& step) {
      core_.on_market(symbol, market, step, now_);
    });
    core_.start(now_);
  }

  void send(std::string_view bytes) { core_.on_read(bytes, now_); }
  void hello() { send(codec::encode_client_hello({kVersion, kVersion, ""})); }
  template <class Request>
  void request(const Request& request) {
    send(codec::encode_request(request, kVersion));
  }
  void start_api(int client_id = 0) {
    hello();
    request(codec::StartApi{client_id, ""});
  }
  void advance(std::chrono::steady_clock::duration by) {
    now_.steady += by;
    now_.wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
    core_.on_timer(now_);
  }

  // Everything written since last asked, one line a frame; raw bytes the reader cannot cut
  // into frames end the list as "bytes N".
  std::vector<std::string> received() {
    frames_.feed(core_.take_write());
    std::vector<std::string> lines;
    for (;;) {
      auto frame = frames_.next();
      if (!frame) {
        lines.push_back("broken");
        break;
      }
      if (!*frame) {
        if (frames_.buffered() > 0) lines.push_back(fmt::format("bytes {}", frames_.buffered()));
        break;
      }
      lines.push_back(describe(**frame));
    }
    return lines;
  }
  std::string take_raw() { return core_.take_write(); }
  std::vector<GatewayCore::Line> lines() { return core_.take_actions().lines; }

  GatewayCore& core() { return core_; }
  MarketHub& markets() { return markets_; }
  const GatewayTime& now() const { return now_; }

 private:
  std::string describe(std::string_view payload) {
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
            return fmt::format("depth {} op {} side {} pos {}", m.req_id, m.operation, m.side,
                               m.position);
          } else if constexpr (std::is_same_v<M, codec::TickByTickTrade>) {
            return fmt::format("trade {} {:.2f} {} at {}", m.req_id, m.price, m.size, m.time);
          } else if constexpr (std::is_same_v<M, codec::CurrentTime>) {
            return fmt::format("time {}", m.time);
          } else {
            return "other";
          }
        },
        *message);
  }

  SimOptions options_;
  GatewayTime now_{std::chrono::steady_clock::time_point(100s),
                   std::chrono::system_clock::time_point(1'700'000'000s)};
  MarketHub markets_;
  GatewayCore core_;
  codec::FrameReader frames_{codec::FrameReader::Role::client};
  bool hello_seen_ = false;
};

Scenario scenario(std::string_view text) {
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
  t.start_api(7);
  EXPECT_EQ(t.received(), GetParam().received);
  EXPECT_EQ(t.core().closing(), GetParam().closing);
  EXPECT_FALSE(t.core().ended());
}

SimOptions with(auto change) {
  SimOptions options;
  change(options);
  return options;
}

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
  const std::vector<Case> cases{
      {"GET / HTTP/1.1\r\n", "conn 1 error: "},
      {codec::encode_client_hello({100, 120, ""}), "conn 1 error: no common version"},
  };
  for (const auto& c : cases) {
    Transcript t({});
    t.send(c.bytes);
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
  EXPECT_EQ(t.received(), (std::vector<std::string>{"error 4 200", "error 5 354", "error 6 10189",
                                                    "time 1700000000"}));
  // --reject-count 1: the second depth request is served.
  t.request(codec::ReqMktDepth{8, codec::stock_contract("AAPL"), 1, false, ""});
  EXPECT_EQ(t.received(),
            (std::vector<std::string>{"depth 8 op 0 side 1 pos 0", "depth 8 op 0 side 0 pos 0"}));
}

TEST(GatewayCore, ADepthRequestGetsItsWholeBookAtOnceThenOnlyChangesWithinItsRows) {
  Transcript t({});
  t.start_api();
  t.received();
  t.request(codec::ReqMktDepth{9, codec::stock_contract("AAPL"), 3, true, ""});
  const auto opening = t.received();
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
    const int position = line.back() - '0';
    const bool deletes = line.find(" op 2 ") != std::string::npos;
    EXPECT_TRUE(line.starts_with("depth 9 ") && position < (deletes ? 4 : 3)) << line;
  }
  t.request(codec::CancelMktDepth{9, true});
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
    o.scenario = scenario("after 3 depth broker 1100\nafter 12 messages broker 1102");
  }));
  t.start_api();
  t.received();
  t.request(codec::ReqMktDepth{1, codec::stock_contract("AAPL"), 2, false, ""});
  t.request(codec::ReqTickByTickData{2, codec::stock_contract("AAPL"), "AllLast", 0, false});
  auto lines = t.received();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines.back(), "error -1 1100");
  EXPECT_FALSE(t.core().wants_market_steps());
  for (int i = 0; i < 200; ++i) t.markets().step_each();
  EXPECT_TRUE(t.received().empty());

  t.request(codec::ReqCurrentTime{});
  lines = t.received();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "time 1700000000");
  EXPECT_EQ(lines[1], "error -1 1102");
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
  EXPECT_EQ(t.received(), std::vector<std::string>{"trade 3 10.10 100 at 1700000000"});
  EXPECT_EQ(t.core().next_wake(), t.now().steady + 3s);
  t.advance(2s);
  EXPECT_TRUE(t.received().empty());
  t.advance(1s);
  EXPECT_EQ(t.received(), std::vector<std::string>{"trade 3 10.20 200 at 1700000003"});
  EXPECT_EQ(t.core().next_wake(), std::chrono::steady_clock::time_point::max());
}

TEST(GatewayCore, AScriptedRestartAsksTheServerAndEndsTheConnectionAfterWhatIsDue) {
  Transcript t(with([](auto& o) { o.scenario = scenario("after 1 messages restart 5"); }));
  t.start_api();
  EXPECT_EQ(t.received(), std::vector<std::string>{"hello 200"});
  EXPECT_TRUE(t.core().closing());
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
  t.core().close();
  std::vector<std::string> reports;
  for (const auto& line : t.lines()) {
    if (line.to == GatewayCore::Line::To::report) reports.push_back(line.text);
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("[10.05,200,\"ARCA\"]"), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find("[10.0,100,\"NSDQ\"]"), std::string::npos) << reports[0];
}

}  // namespace
}  // namespace quelmir::sim
