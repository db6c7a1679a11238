/*
 * Builds a small recorded gateway session in memory and checks how it is replayed and exported.
 * The recording is indexed first; a ReplayPlayer over that index takes client frames, queues the
 * recorded answers and hands out bytes, which the tests decode back into messages and compare.
 * Time is passed in as explicit time points, so no test sleeps. A player needs the client hello
 * first, then requests; play_due has to run before take_output for recorded answers to appear. The
 * last test turns the same recording into CSV tables.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "csv_export.hpp"
#include "error_texts.hpp"
#include "quelmir/ibkr/codec/framing.hpp"
#include "quelmir/ibkr/codec/handshake.hpp"
#include "quelmir/ibkr/codec/messages.hpp"
#include "quelmir/ibkr/codec/requests.hpp"
#include "quelmir/ibkr/codec/simulator_notice.hpp"
#include "recording_index.hpp"
#include "replay_player.hpp"

namespace quelmir::sim {
namespace {

namespace codec = ibkr::codec;
using std::chrono::milliseconds;
using Clock = ReplayPlayer::Clock;
// The recording, the requests and the decoding share this one version. It is also the highest the
// codec speaks, so a default client hello accepts the recording and a hello one version lower does
// not.
constexpr int kVersion = codec::kMaxServerVersion;

// Operation 0 is an insert and side 1 the bid, as the CSV test's expected rows spell out. Price
// and position vary so that rows can be told apart.
codec::MarketDepthL2 depth_row(std::int32_t req_id, int position, double price) {
  return {req_id, position, "NSDQ", 0, 1, price, 100, true};
}

codec::TickByTickTrade trade(std::int32_t req_id, double price) {
  return {req_id, codec::TickByTickType::all_last, 1767261600, price, 5, 0, "ARCA", ""};
}

// A session as the proxy would have recorded it: start-up, then AAPL depth (id 2, two rows
// 100 ms apart and a notice), AAPL trades (id 3), a depth request cancelled and made again
// under the same id, and an AAPL quote line (id 8) whose volume tick came 250 ms after its bid.
Recording sample_recording() {
  // The second header value is the session's start in microseconds, and frame times count from it:
  // the frame at 1200 is exported as 1,000,000 + 1200 = 1001200.
  Recording recording{{kVersion, 1'000'000, "20260101 10:00:00 GMT"}, {}, 0};
  const auto client = [&](std::int64_t t, std::string frame) {
    // Encoded frames begin with a four-byte length, while recorded frames hold the payload alone.
    recording.frames.push_back({Direction::from_client, t, frame.substr(4)});
  };
  const auto gateway = [&](std::int64_t t, const codec::ServerMessage& message) {
    recording.frames.push_back(
        {Direction::from_gateway, t, codec::encode_server_message(message, kVersion).substr(4)});
  };
  client(0, codec::encode_request(codec::StartApi{7, ""}, kVersion));
  gateway(1, codec::ManagedAccounts{{"DU1"}});
  gateway(2, codec::NextValidId{1});
  client(1000, codec::encode_request(
                   codec::ReqMktDepth{2, codec::stock_contract("AAPL"), 10, true, ""}, kVersion));
  // This notice carries request id 2, so it belongs to the depth request's answer and is replayed
  // ahead of its first row.
  gateway(1100, codec::ErrorMessage{2, 2152, "Exchanges", "", 5});
  gateway(1200, depth_row(2, 0, 10.0));
  client(1300, codec::encode_request(
                   codec::ReqTickByTickData{3, codec::stock_contract("AAPL"), "AllLast", 0, false},
                   kVersion));
  gateway(1400, trade(3, 10.01));
  // Id -1 ties this notice to no request. The tests expect it in no replayed answer, although it
  // falls between two rows of request 2.
  gateway(1500, codec::ErrorMessage{-1, 2104, "farm ok", "", 6});
  gateway(101'200, depth_row(2, 1, 9.99));
  // The cancel ends the first use of id 2. The request at 300'000 is then a second recorded one,
  // with a single row at price 11.0 that tests use to tell the two apart.
  client(200'000, codec::encode_request(codec::CancelMktDepth{2, true}, kVersion));
  client(300'000,
         codec::encode_request(codec::ReqMktDepth{2, codec::stock_contract("AAPL"), 10, true, ""},
                               kVersion));
  gateway(300'100, depth_row(2, 0, 11.0));
  client(400'000, codec::encode_request(
                      codec::ReqMktData{8, codec::stock_contract("AAPL"), "233", false, false, ""},
                      kVersion));
  gateway(400'100, codec::TickReqParams{8, 0.01, "9c0001", 3});
  gateway(400'200, codec::TickPrice{8, 1, 10.0, 300, 1});
  gateway(650'200, codec::TickSize{8, 8, 1234});
  client(700'000, codec::encode_request(codec::CancelMktData{8}, kVersion));
  return recording;
}

// Splits what the player sent into the server hello and the messages after it.
struct Sent {
  // Stays empty unless decode is told to expect a hello.
  std::optional<codec::ServerHello> hello;
  std::vector<codec::ServerMessage> messages;
};

// Expects bytes that start on a frame boundary. The loop ends when no whole frame is left or when
// the reader reports an error. Checks here are EXPECT, since gtest's ASSERT macros return without
// a value and cannot be used in a function that returns one.
Sent decode(const std::string& bytes, bool with_hello = false) {
  Sent sent;
  codec::FrameReader reader;
  reader.feed(bytes);
  for (auto frame = reader.next(); frame && *frame; frame = reader.next()) {
    // The hello has its own layout and comes once, as the first frame. Taking it for an ordinary
    // message would fail, so callers pass with_hello for the first output of a new player.
    if (with_hello && !sent.hello) {
      auto hello = codec::decode_server_hello(**frame);
      EXPECT_TRUE(hello && *hello);
      sent.hello = **hello;
      continue;
    }
    auto message = codec::decode_server_message(**frame, kVersion);
    EXPECT_TRUE(message);
    // The error time of a live answer is the replay's clock; everything else is compared.
    if (auto* error = std::get_if<codec::ErrorMessage>(&*message);
        error && (error->code == 200 || codec::is_simulator_notice(*error))) {
      // Recorded errors keep their time: the 2152 notice must still carry its 5 when it comes back
      // under another request id.
      error->error_time_ms = 0;
    }
    sent.messages.push_back(std::move(*message));
  }
  return sent;
}

// Gives each test a player that is past the handshake and has received StartApi. The start-up
// answers are left unread, so the first played_until of a test returns three messages (replay
// notice, accounts, next id) ahead of whatever the test asked for.
class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hello has four more leading bytes than other frames. Four go here and four in send, the
    // same eight that substr(8) removes where a test calls the player directly.
    ASSERT_TRUE(send(codec::encode_client_hello().substr(4)));
    // The hello's answer is ready without play_due. Taking it here lets later calls decode plain
    // messages.
    ASSERT_TRUE(decode(player_.take_output(), true).hello);
    ASSERT_TRUE(send(codec::encode_request(codec::StartApi{1, ""}, kVersion)));
  }

  // Sends a frame at t0_, without the length prefix, as the player takes bare payloads.
  Result<void> send(const std::string& frame) {
    return player_.on_client_frame(std::string_view(frame).substr(4), t0_);
  }

  Result<void> send_at(const std::string& frame, Clock::time_point at) {
    return player_.on_client_frame(std::string_view(frame).substr(4), at);
  }

  // Plays what is due by the given time. take_output hands over only what has gathered since the
  // last call, so successive calls return separate batches.
  Sent played_until(Clock::time_point at) {
    player_.play_due(at, 1 << 20);
    return decode(player_.take_output());
  }

  // Declaration order matters: members are initialised from top to bottom, the index reads the
  // recording, and the player reads the index and the speed.
  Recording recording_ = sample_recording();
  RecordingIndex index_ = index_recording(recording_);
  // At speed 0 the recorded gaps vanish: the second depth row, recorded 100.2 ms after its
  // request, is already due at t0_.
  double speed_ = 0;
  Clock::time_point t0_ = Clock::now();
  ReplayPlayer player_{index_, speed_};
};

// Before the recorded start-up, the replay says that it is not the broker.
const codec::ServerMessage kReplayNotice = codec::ErrorMessage{
    -1, codec::kSimulatorNoticeCode,
    "Simulated gateway (quelmir-sim replaying a recording): the market data is not live", "", 0};

TEST_F(ReplayTest, HandshakeAndStartUpAreTheRecordedOnes) {
  // A player of its own, at speed 1. The start-up answers are still expected at t0_ itself,
  // although they were recorded 1 and 2 microseconds into the session.
  ReplayPlayer player(index_, 1);
  ASSERT_TRUE(player.on_client_frame(codec::encode_client_hello().substr(8), t0_));
  ASSERT_TRUE(player.on_client_frame(
      codec::encode_request(codec::StartApi{1, ""}, kVersion).substr(4), t0_));
  player.play_due(t0_, 1 << 20);
  const auto sent = decode(player.take_output(), true);
  EXPECT_EQ(sent.hello, (codec::ServerHello{kVersion, "20260101 10:00:00 GMT"}));
  EXPECT_EQ(sent.messages,
            (std::vector<codec::ServerMessage>{kReplayNotice, codec::ManagedAccounts{{"DU1"}},
                                               codec::NextValidId{1}}));
  // The maximum time point means that nothing is waiting to be played.
  EXPECT_EQ(player.next_due(), Clock::time_point::max());

  // A separate player is needed because the version is settled by the first frame. The recorded
  // frames are encoded for kVersion, so a client that stops one version short is refused with an
  // error instead of getting a hello.
  ReplayPlayer old_client(index_, 1);
  codec::ClientHello hello;
  hello.max_version = kVersion - 1;
  const auto refused = old_client.on_client_frame(codec::encode_client_hello(hello).substr(8), t0_);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("the recording speaks"), std::string::npos);
}

TEST_F(ReplayTest, RequestsGetTheRecordedAnswersUnderTheirOwnIds) {
  // Asks for 5 rows where the recorded request asked for 10: the answer is found all the same, and
  // its ids are rewritten from 2 to 41.
  ASSERT_TRUE(send(codec::encode_request(
      codec::ReqMktDepth{41, codec::stock_contract("AAPL"), 5, true, ""}, kVersion)));
  ASSERT_TRUE(send(codec::encode_request(
      codec::ReqTickByTickData{42, codec::stock_contract("AAPL"), "AllLast", 0, false}, kVersion)));
  ASSERT_TRUE(send(codec::encode_request(
      codec::ReqMktDepth{43, codec::stock_contract("MSFT"), 5, true, ""}, kVersion)));
  // Trades for MSFT: unknown too. Contract details for AAPL: known symbol, nothing recorded.
  ASSERT_TRUE(send(codec::encode_request(
      codec::ReqTickByTickData{44, codec::stock_contract("MSFT"), "AllLast", 0, false}, kVersion)));
  // Expects silence, not error 200: that error is for symbols the recording does not know.
  ASSERT_TRUE(send(
      codec::encode_request(codec::ReqContractData{45, codec::stock_contract("AAPL")}, kVersion)));

  // The errors for 43 and 44 come before the recorded answers. Those follow request by request,
  // not by recorded time: the row from 101'200 under id 41 precedes the trade from 1400 under id
  // 42.
  const auto sent = played_until(t0_);
  EXPECT_EQ(sent.messages, (std::vector<codec::ServerMessage>{
                               kReplayNotice,
                               codec::ManagedAccounts{{"DU1"}},
                               codec::NextValidId{1},
                               codec::ErrorMessage{43, 200, error_text(200), "", 0},
                               codec::ErrorMessage{44, 200, error_text(200), "", 0},
                               codec::ErrorMessage{41, 2152, "Exchanges", "", 5},
                               depth_row(41, 0, 10.0),
                               depth_row(41, 1, 9.99),
                               trade(42, 10.01),
                           }));
  EXPECT_EQ(player_.next_due(), Clock::time_point::max());
}

TEST_F(ReplayTest, ARequestMadeAgainPlaysTheNextRecordedOneAndCancelsStopIt) {
  ASSERT_TRUE(send(codec::encode_request(
      codec::ReqMktDepth{5, codec::stock_contract("AAPL"), 5, true, ""}, kVersion)));
  // The cancel comes before anything was played, so the notice and both rows queued for id 5 must
  // be dropped. The request still counts as made, which moves id 6 on to the second recording.
  ASSERT_TRUE(send(codec::encode_request(codec::CancelMktDepth{5, true}, kVersion)));
  ASSERT_TRUE(send(codec::encode_request(
      codec::ReqMktDepth{6, codec::stock_contract("AAPL"), 5, true, ""}, kVersion)));
  auto sent = played_until(t0_);
  // Three start-up messages and one row. Anything left over from id 5 would raise the count.
  ASSERT_EQ(sent.messages.size(), 4u);
  EXPECT_EQ(sent.messages[3], codec::ServerMessage(depth_row(6, 0, 11.0)))
      << "the second request replays the second recorded one";

  // Past the recorded ones, the last is played again.
  ASSERT_TRUE(send(codec::encode_request(
      codec::ReqMktDepth{7, codec::stock_contract("AAPL"), 5, true, ""}, kVersion)));
  sent = played_until(t0_);
  EXPECT_EQ(sent.messages, (std::vector<codec::ServerMessage>{depth_row(7, 0, 11.0)}));
}

TEST_F(ReplayTest, AQuoteLinePlaysItsRecordedTicksUntilCancelled) {
  // The generic tick list is empty here and "233" in the recording, yet the recorded line still
  // answers.
  ASSERT_TRUE(send(codec::encode_request(
      codec::ReqMktData{30, codec::stock_contract("AAPL"), "", false, false, ""}, kVersion)));
  auto sent = played_until(t0_);
  ASSERT_EQ(sent.messages.size(), 6u);
  // Skips the three start-up messages.
  EXPECT_EQ(std::vector<codec::ServerMessage>(sent.messages.begin() + 3, sent.messages.end()),
            (std::vector<codec::ServerMessage>{codec::TickReqParams{30, 0.01, "9c0001", 3},
                                               codec::TickPrice{30, 1, 10.0, 300, 1},
                                               codec::TickSize{30, 8, 1234}}));
  ASSERT_TRUE(send(codec::encode_request(
      codec::ReqMktData{31, codec::stock_contract("AAPL"), "", false, false, ""}, kVersion)));
  ASSERT_TRUE(send(codec::encode_request(codec::CancelMktData{31}, kVersion)));
  // Id 30 has played out its ticks and those of id 31 were dropped by the cancel, so nothing
  // remains.
  EXPECT_TRUE(played_until(t0_).messages.empty());
}

// Plays up to 1 ms before and 1 ms after the second row is due. At speed 4 the recorded 100.2 ms
// become 25.05 ms, so the row is missing at 24 ms and there at 26 ms.
TEST(ReplayTimingTest, RecordedGapsAreScaledBySpeed) {
  const auto recording = sample_recording();
  const auto index = index_recording(recording);
  struct Case {
    double speed;
    milliseconds second_row_after;  // recorded: 100.2 ms after the request
  };
  for (const auto c : {Case{1, milliseconds(100)}, Case{4, milliseconds(25)}}) {
    ReplayPlayer player(index, c.speed);
    const auto t0 = Clock::now();
    ASSERT_TRUE(player.on_client_frame(codec::encode_client_hello().substr(8), t0));
    ASSERT_TRUE(player.on_client_frame(
        codec::encode_request(codec::ReqMktDepth{9, codec::stock_contract("AAPL"), 5, true, ""},
                              kVersion)
            .substr(4),
        t0));
    player.play_due(t0 + c.second_row_after - milliseconds(1), 1 << 20);
    // The notice and the first row. No StartApi was sent, so no start-up messages are counted, but
    // the hello is still in this first output.
    EXPECT_EQ(decode(player.take_output(), true).messages.size(), 2u) << "speed " << c.speed;
    EXPECT_GT(player.next_due(), t0 + c.second_row_after - milliseconds(1));
    player.play_due(t0 + c.second_row_after + milliseconds(1), 1 << 20);
    EXPECT_EQ(decode(player.take_output()).messages.size(), 1u) << "speed " << c.speed;
  }
}

TEST(CsvExportTest, OneRowPerDepthOperationAndPerTrade) {
  auto recording = sample_recording();
  // Request 2 is still open after its second start, so the added row resolves to AAPL. Its market
  // maker holds a comma and quotes, which forces the field to be quoted and the inner quotes
  // doubled; operation 2 and side 0 must read delete and ask.
  recording.frames.push_back(
      {Direction::from_gateway, 400'000,
       codec::encode_server_message(codec::MarketDepthL2{2, 3, "BIG,\"MM\"", 2, 0, 12.5, 0, true},
                                    kVersion)
           .substr(4)});
  // Rows keep the recorded request ids. Notices, quote ticks and start-up messages produce no row
  // in either table.
  const auto tables = export_csv(index_recording(recording));
  EXPECT_EQ(tables.depth,
            "time_us,symbol,req_id,position,market_maker,operation,side,price,size\n"
            "1001200,AAPL,2,0,NSDQ,insert,bid,10,100\n"
            "1101200,AAPL,2,1,NSDQ,insert,bid,9.99,100\n"
            "1300100,AAPL,2,0,NSDQ,insert,bid,11,100\n"
            "1400000,AAPL,2,3,\"BIG,\"\"MM\"\"\",delete,ask,12.5,0\n");
  EXPECT_EQ(tables.trades,
            "time_us,symbol,req_id,trade_time,price,size,exchange,special_conditions,mask\n"
            "1001400,AAPL,3,1767261600,10.01,5,ARCA,,0\n");
}

}  // namespace
}  // namespace quelmir::sim
