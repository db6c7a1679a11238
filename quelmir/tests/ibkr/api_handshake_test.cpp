/*
 * Plays the gateway's side of the API handshake against ApiHandshake without a socket. The codec's
 * encoders build the messages, and run feeds their payloads to a fresh session until a step
 * reports done or failure, gathering what was to be sent and which notices came. The hello has to
 * come first, since it settles the version and triggers the start request; the handshake is then
 * done once both the order id and the accounts have arrived. The early-close test drives a session
 * by hand, because it asks questions between frames.
 */
#include "api_handshake.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "quelmir/ibkr/client_errc.hpp"
#include "quelmir/ibkr/codec/handshake.hpp"
#include "quelmir/ibkr/codec/requests.hpp"

namespace quelmir::ibkr::detail {
namespace {

// The hello announces this version and message encodes by it; the two must agree for the session
// to read the fields as they were written.
constexpr int kVersion = 176;
constexpr std::int32_t kClientId = 7;

// The encoders give whole frames; the handshake is fed their payloads.
std::string payload_of(const std::string& frame) {
  // Four bytes are the length prefix of a frame. A shorter string would make substr throw.
  return frame.substr(4);
}

// The version is a parameter so that a test can announce one that is too old, such as 150.
std::string server_hello(int version) {
  return payload_of(codec::encode_server_hello({version, "20261215 17:30:00 UTC"}));
}

std::string message(const codec::ServerMessage& m) {
  return payload_of(codec::encode_server_message(m, kVersion));
}

// Sets only code and text and leaves the request id at its default; the simulator test has its own
// helper because there the id matters.
std::string gateway_error(std::int32_t code, std::string text) {
  codec::ErrorMessage error;
  error.code = code;
  error.text = std::move(text);
  return message(error);
}

// This and the accounts message complete the handshake, in either order.
const std::string kOrderId = message(codec::NextValidId{1});
const std::string kAccounts = message(codec::ManagedAccounts{{"DU123"}});

// Feeds frames until the handshake ends; the last step, and every notice on the way.
struct Run {
  // The step of the last frame fed, so its done and failure tell how the run ended.
  ApiHandshake::Step last;
  std::vector<std::int32_t> notices;
  std::vector<std::string> sent;
  // Counts the frame that ended the run; frames listed after it are not fed.
  std::size_t frames_used = 0;
  bool simulated = false;
};

Run run(const std::vector<std::string>& frames) {
  ApiHandshake session(kClientId);
  Run result;
  for (const auto& frame : frames) {
    result.last = session.on_frame(frame);
    ++result.frames_used;
    if (result.last.gateway_notice) result.notices.push_back(result.last.gateway_notice->code);
    // An empty send means the step has nothing to write.
    if (!result.last.send.empty()) result.sent.push_back(result.last.send);
    // Comes after the recording above, so the notice and the bytes of the final step are kept too.
    if (result.last.failure || result.last.done) break;
  }
  result.simulated = session.simulated();
  return result;
}

TEST(ApiHandshake, StartsTheApiAfterTheServerHelloAndIsDoneWithIdAndAccounts) {
  // Compared with the whole list of sends, so the request must go out exactly once, whatever
  // notices arrive around it.
  const std::string start_api = codec::encode_request(codec::StartApi{kClientId, ""}, kVersion);
  // [what the gateway sends, frames used when done]
  const std::vector<std::pair<std::vector<std::string>, std::size_t>> cases = {
      {{server_hello(kVersion), kOrderId, kAccounts}, 3},
      {{server_hello(kVersion), kAccounts, kOrderId}, 3},
      // A frame before the hello is skipped; the farm messages in between are logged.
      {{std::string("x\0y\0z\0", 6), server_hello(kVersion), gateway_error(2104, "ok"), kAccounts,
        gateway_error(2106, "ok"), kOrderId},
       6},
  };
  for (const auto& [frames, used] : cases) {
    const auto result = run(frames);
    EXPECT_TRUE(result.last.done);
    EXPECT_FALSE(result.last.failure);
    // Guards against finishing early: in the third case the accounts are the fourth frame, yet
    // done may come only with the order id, the sixth.
    EXPECT_EQ(result.frames_used, used);
    EXPECT_EQ(result.sent, std::vector<std::string>{start_api});
  }
  // Only gateway errors are listed as notices; the hello, the accounts and the order id add
  // nothing.
  EXPECT_EQ(run({server_hello(kVersion), gateway_error(2104, "ok"), kAccounts, kOrderId}).notices,
            std::vector<std::int32_t>{2104});
}

// Only the simulator's own notice, tied to no request, makes a gateway simulated: a notice of
// the broker's under the same code, or the words under another, do not.
TEST(ApiHandshake, ASimulatorIsKnownByItsNoticeAlone) {
  // Takes the request id as well: -1 ties the notice to no request, 3 ties it to one.
  const auto notice = [](std::int32_t id, std::int32_t code, std::string text) {
    codec::ErrorMessage error{id, code, std::move(text), "", 0};
    return message(error);
  };
  // Recognition needs this text, code 2199 and no request id together. The last three cases each
  // break just one of these.
  const std::string sim_text = "Simulated gateway (quelmir-sim): the market data is made up";
  struct Case {
    const char* what;
    std::vector<std::string> frames;
    bool simulated;
  } cases[] = {
      {"the notice first",
       {server_hello(kVersion), notice(-1, 2199, sim_text), kAccounts, kOrderId},
       true},
      {"the notice between",
       {server_hello(kVersion), kAccounts, notice(-1, 2199, sim_text), kOrderId},
       true},
      {"no notice",
       {server_hello(kVersion), gateway_error(2104, "ok"), kAccounts, kOrderId},
       false},
      {"the broker's own 2199",
       {server_hello(kVersion), notice(-1, 2199, "Some new notice"), kAccounts, kOrderId},
       false},
      {"the words under another code",
       {server_hello(kVersion), notice(-1, 2104, sim_text), kAccounts, kOrderId},
       false},
      {"tied to a request",
       {server_hello(kVersion), notice(3, 2199, sim_text), kAccounts, kOrderId},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = run(c.frames);
    // The notice must not disturb the handshake, whether or not it is recognised.
    EXPECT_TRUE(result.last.done);
    EXPECT_EQ(result.simulated, c.simulated);
  }
}

TEST(ApiHandshake, FailsWithATypedReason) {
  // The code must match exactly, while text_part need only occur somewhere in the message.
  struct Case {
    std::vector<std::string> frames;
    ClientErrc code;
    std::string text_part;
  };
  const std::vector<Case> cases = {
      {{server_hello(150)}, ClientErrc::gateway_too_old, "150"},
      {{std::string("abc\0def\0", 8)}, ClientErrc::handshake_broken, ""},
      {{server_hello(kVersion), gateway_error(326,
                                              "Unable to connect as the client id is already "
                                              "in use.")},
       ClientErrc::client_id_in_use,
       "error 326: Unable to connect as the client id is already in use."},
      {{server_hello(kVersion), std::string("4\0", 2)},
       ClientErrc::handshake_broken,
       "malformed message from the gateway during the API handshake"},
  };
  for (const auto& c : cases) {
    const auto result = run(c.frames);
    // Stops the whole test, remaining cases included, because the lines below dereference the
    // failure.
    ASSERT_TRUE(result.last.failure) << c.text_part;
    EXPECT_EQ(result.last.failure->code, c.code) << result.last.failure->message;
    EXPECT_NE(result.last.failure->message.find(c.text_part), std::string::npos)
        << result.last.failure->message;
    EXPECT_FALSE(result.last.done);
  }
}

TEST(ApiHandshake, AnEarlyCloseNamesTheLastErrorTheGatewaySent) {
  ApiHandshake session(kClientId);
  // No error has arrived yet, so the message ends without the bracketed part.
  EXPECT_EQ(session.closed_early("127.0.0.1:4002").message,
            "early eof: the gateway at 127.0.0.1:4002 closed the connection during the API "
            "handshake");
  session.on_frame(server_hello(kVersion));
  EXPECT_EQ(session.server_version(), kVersion);
  // The returned step is ignored here; what matters is that the session remembers this code and
  // text for closed_early.
  session.on_frame(gateway_error(502, "Couldn't connect to TWS."));
  const auto closed = session.closed_early("127.0.0.1:4002");
  EXPECT_EQ(closed.code, ClientErrc::handshake_closed);
  EXPECT_EQ(closed.message,
            "early eof: the gateway at 127.0.0.1:4002 closed the connection during the API "
            "handshake (last error 502: Couldn't connect to TWS.)");
}

}  // namespace
}  // namespace quelmir::ibkr::detail
