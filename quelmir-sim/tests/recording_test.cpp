/*
 * Checks both ends of the recording format. SessionRecorder takes the raw bytes of a session from
 * either side and returns the bytes to append to a file; parse_recording turns such a file back
 * into a header and timed frames. Some tests build files by hand with encode_recording_header and
 * append_record, then cut or damage them to see how much is still read.
 */
#include "recording.hpp"

#include <gtest/gtest.h>

#include "quelmir/ibkr/codec/framing.hpp"
#include "quelmir/ibkr/codec/handshake.hpp"
#include "quelmir/ibkr/codec/messages.hpp"
#include "quelmir/ibkr/codec/requests.hpp"
#include "session_recorder.hpp"

namespace quelmir::sim {
namespace {

namespace codec = ibkr::codec;
constexpr int kVersion = codec::kMaxServerVersion;

// Drops the four-byte length in front of a frame; recordings hold the payload alone.
std::string payload_of(const std::string& frame) {
  return frame.substr(4);
}

TEST(RecordingTest, RecorderKeepsBothDirectionsAfterTheGatewaysHello) {
  // The header's start is the moment the gateway's hello arrived, 1,000,000 + 20, and frame times
  // count from there: bytes that came at 30 are stored as 10, those at 1020 as 1000.
  SessionRecorder recorder(1'000'000);
  const auto start_api = codec::encode_request(codec::StartApi{7, ""}, kVersion);
  const auto accounts = codec::encode_server_message(codec::ManagedAccounts{{"DU1"}}, kVersion);
  const auto depth = codec::encode_server_message(
      codec::MarketDepthL2{3, 0, "NSDQ", 0, 1, 10.5, 100, true}, kVersion);
  const auto server_hello = codec::encode_server_hello({kVersion, "20260101 10:00:00 GMT"});

  std::string file;
  // The client's hello arrives a byte at a time: its "API\0" prefix is no frame.
  const auto client_hello = codec::encode_client_hello();
  for (std::size_t i = 0; i < client_hello.size(); ++i) {
    file += recorder.from_client(client_hello.substr(i, 1), 10);
  }
  EXPECT_EQ(file, "") << "nothing can be written before the server version is known";
  // The hello and the first five bytes of the next frame come in one piece: its length and a
  // single payload byte. The recorder has to hold these until the rest arrives.
  file += recorder.from_gateway(server_hello + accounts.substr(0, 5), 20);
  file += recorder.from_client(start_api, 30);
  // The split frame gets the time of its last bytes, so it shares 1000 with the depth frame that
  // came with it.
  file += recorder.from_gateway(accounts.substr(5) + depth, 1020);
  EXPECT_FALSE(recorder.failure());

  const auto recording = parse_recording(file);
  ASSERT_TRUE(recording) << recording.error().message;
  EXPECT_EQ(recording->header, (RecordingHeader{kVersion, 1'000'020, "20260101 10:00:00 GMT"}));
  EXPECT_EQ(recording->trailing_bytes, 0u);
  // Neither hello is listed as a frame; what is kept of the gateway's is in the header.
  EXPECT_EQ(recording->frames, (std::vector<RecordedFrame>{
                                   {Direction::from_client, 10, payload_of(start_api)},
                                   {Direction::from_gateway, 1000, payload_of(accounts)},
                                   {Direction::from_gateway, 1000, payload_of(depth)},
                               }));
}

TEST(RecordingTest, RecorderStopsAtABrokenStreamAndSaysWhy) {
  SessionRecorder recorder(0);
  std::string file = recorder.from_client(codec::encode_client_hello(), 0);
  file += recorder.from_gateway(codec::encode_server_hello({kVersion, "t"}), 0);
  // Both hellos are in by now, so this is the size of the file with its header written.
  const auto before = file.size();
  // Read as a length, these four bytes are far beyond what a frame may have.
  file += recorder.from_gateway(std::string("\xFF\xFF\xFF\xFF", 4), 5);
  // A valid request from the other side adds nothing either: one broken direction ends the whole
  // recording.
  file += recorder.from_client(codec::encode_request(codec::ReqCurrentTime{}, kVersion), 6);
  EXPECT_EQ(file.size(), before);
  ASSERT_TRUE(recorder.failure());
  EXPECT_FALSE(recorder.failure()->message.empty());
}

// A recorder killed mid-write leaves part of its last record: every cut inside it reads as the
// whole records before it, with the cut bytes counted for the warning.
TEST(RecordingTest, EveryCutOfTheLastRecordKeepsTheWholeOnesBefore) {
  const RecordingHeader header{kVersion, 42, "20260101 10:00:00 GMT"};
  // Includes an empty payload and two frames at the same time, both of which must survive the
  // round trip.
  const std::vector<RecordedFrame> frames{{Direction::from_client, 5, "first"},
                                          {Direction::from_gateway, 5, ""},
                                          {Direction::from_gateway, 300, std::string(200, 'x')}};
  std::string file = encode_recording_header(header);
  std::int64_t last = 0;
  std::size_t last_record_start = 0;
  for (const auto& frame : frames) {
    last_record_start = file.size();
    // A record stores the gap since the one before, here 5, 0 and 295, while parsing gives back
    // the running time 5, 5 and 300.
    append_record(file, frame.direction, frame.time_us - last, frame.payload);
    last = frame.time_us;
  }

  // The first cut falls exactly between two records and leaves no trailing bytes; each later one
  // leaves one more.
  for (std::size_t cut = last_record_start; cut < file.size(); ++cut) {
    const auto recording = parse_recording(std::string_view(file).substr(0, cut));
    ASSERT_TRUE(recording) << "cut at " << cut;
    EXPECT_EQ(recording->header, header);
    EXPECT_EQ(recording->frames, std::vector(frames.begin(), frames.end() - 1)) << "cut " << cut;
    EXPECT_EQ(recording->trailing_bytes, cut - last_record_start);
  }
  const auto whole = parse_recording(file);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->frames, frames);
  EXPECT_EQ(whole->trailing_bytes, 0u);
}

// Damage inside the records is no parse error: what came before it is kept and reading stops
// there.
TEST(RecordingTest, DamagedRecordsEndTheFramesThere) {
  const std::string header = encode_recording_header({kVersion, 0, "t"});
  std::string good;
  append_record(good, Direction::from_gateway, 1, "ok");
  struct Case {
    const char* name;
    std::string bad;
  };
  // Lengths are given where the bytes contain zeros, which would otherwise end the string early.
  const Case cases[] = {
      {"unknown direction", std::string("\x02\x01\x00\x00\x00\x00", 6)},
      {"length above the frame limit", std::string("\x00\x01\x01\x00\x00\x00", 6)},
      {"varint that never ends", std::string(1, '\0') + std::string(11, '\x80')},
  };
  for (const auto& c : cases) {
    // The good record after the damage is not picked up again, because a record's start is known
    // only from the end of the one before. It is counted with the trailing bytes.
    const auto recording = parse_recording(header + good + c.bad + good);
    ASSERT_TRUE(recording) << c.name;
    EXPECT_EQ(recording->frames.size(), 1u) << c.name;
    EXPECT_EQ(recording->trailing_bytes, c.bad.size() + good.size()) << c.name;
  }
}

TEST(RecordingTest, OtherFilesAndCutHeadersAreRefused) {
  const std::string header = encode_recording_header({kVersion, 7, "20260101 10:00:00 GMT"});
  // Starts at the full magic, the point from which a file is known to be a recording and can be
  // called cut off. The empty text below gets the other message.
  for (std::size_t cut = kRecordingMagic.size(); cut < header.size(); ++cut) {
    const auto recording = parse_recording(std::string_view(header).substr(0, cut));
    ASSERT_FALSE(recording) << "cut at " << cut;
    EXPECT_EQ(recording.error().message, "the recording is cut off inside its header");
  }
  // The last one begins like a client's hello; its length is given because of the zero bytes
  // inside.
  for (const std::string_view other :
       {std::string_view(""), std::string_view("QLMREC"), std::string_view("QLMREC2\nxxxxxxxx"),
        std::string_view("API\0\0\0\0\x09v100..200", 17)}) {
    const auto recording = parse_recording(other);
    ASSERT_FALSE(recording) << other;
    EXPECT_NE(recording.error().message.find("not a recording"), std::string::npos);
  }
}

}  // namespace
}  // namespace quelmir::sim
