/*
 * Follows the version handshake from both sides: the client sends the API prefix and a framed
 * version range, the server decodes it and picks a version, and the client checks the server's
 * answer. The client's text is a bare string, while the server's hello is made of ordinary
 * terminated fields. The client passes over frames that are not the hello, so decoding one has
 * three outcomes: a hello, nothing yet, or an error.
 */
#include <gtest/gtest.h>

#include "codec_test_support.hpp"
#include "quelmir/ibkr/codec/handshake.hpp"

namespace quelmir::ibkr::codec {
namespace {

using testing::payload;
using testing::readable;

TEST(Handshake, ClientHelloAdvertisesV100To200WithoutTrailingNul) {
  const std::string api("API\0", 4);
  // The length covers the text alone, not the prefix: "v100..200" is 9 bytes, and with a space and
  // "+PACEAPI" it is 18, or 0x12. A range with equal ends is written as one version.
  EXPECT_EQ(readable(encode_client_hello()),
            readable(api + std::string("\0\0\0\x09", 4) + "v100..200"));
  EXPECT_EQ(readable(encode_client_hello({176, 176, ""})),
            readable(api + std::string("\0\0\0\x04", 4) + "v176"));
  EXPECT_EQ(readable(encode_client_hello({100, 200, "+PACEAPI"})),
            readable(api + std::string("\0\0\0\x12", 4) + "v100..200 +PACEAPI"));
}

TEST(Handshake, ServerDecodesTheClientHello) {
  struct Case {
    std::string payload;
    ClientHello hello;
  };
  // A single version fills both ends of the range. A trailing NUL is dropped, although this client
  // sends none. A maximum of 225 is kept as it came, since limits are applied in negotiation.
  const Case cases[] = {
      {"v100..200", {100, 200, ""}},
      {"v100..225", {100, 225, ""}},
      {"v176", {176, 176, ""}},
      {"v100..200 +PACEAPI", {100, 200, "+PACEAPI"}},
      {std::string("v157..178\0", 10), {157, 178, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(readable(c.payload));
    auto hello = decode_client_hello(c.payload);
    ASSERT_TRUE(hello.ok()) << hello.error().message;
    EXPECT_EQ(*hello, c.hello);
  }
  for (const std::string bad :
       {"", "v", "100..200", "v200..100", "v100..", "vabc", "v-1..5", "v100...200", "v1x"}) {
    SCOPED_TRACE(bad);
    auto hello = decode_client_hello(bad);
    ASSERT_FALSE(hello.ok());
    EXPECT_EQ(hello.error().message, "malformed client hello: '" + bad + "'");
  }
}

TEST(Handshake, NegotiatesTheHighestCommonVersion) {
  struct Case {
    ClientHello client;
    int server_min, server_max;
    std::optional<int> chosen;
  };
  // The choice is the lower of the two maximums, provided it reaches both minimums: 100..225
  // against 164..200 gives 200, while 100..150 ends below 164 and gives nothing.
  const Case cases[] = {
      {{100, 200, ""}, 100, 200, 200},          {{100, 200, ""}, 100, 176, 176},
      {{100, 178, ""}, 100, 200, 178},          {{100, 225, ""}, 164, 200, 200},
      {{176, 176, ""}, 100, 200, 176},          {{100, 150, ""}, 164, 200, std::nullopt},
      {{201, 225, ""}, 100, 200, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.client.min_version) + ".." +
                 std::to_string(c.client.max_version));
    EXPECT_EQ(negotiate_version(c.client, c.server_min, c.server_max), c.chosen);
  }
}

TEST(Handshake, ClientReadsTheServerHelloAndSkipsOtherFrames) {
  const auto bytes = encode_server_hello({178, "20250425 15:23:54 EST"});
  EXPECT_EQ(readable(bytes.substr(4)), "178|20250425 15:23:54 EST|");
  auto hello = decode_server_hello(bytes.substr(4));
  ASSERT_TRUE(hello.ok()) << hello.error().message;
  ASSERT_TRUE(*hello);
  EXPECT_EQ(**hello, (ServerHello{178, "20250425 15:23:54 EST"}));

  // Success with an empty value means this frame is not the hello and the client should read on;
  // it must not be taken for a failure.
  auto other = decode_server_hello(payload({"4", "2", "-1", "2104", "farm ok", ""}));
  ASSERT_TRUE(other.ok());
  EXPECT_FALSE(*other);
}

TEST(Handshake, ClientRefusesVersionsItCannotSpeak) {
  struct Case {
    std::string version;
    std::string error;
  };
  // 163 and 201 lie just outside the accepted range. With version -1 the second field is taken as
  // the redirect target, which is why the time text shows up in that message.
  const Case cases[] = {
      {"163",
       "the gateway speaks API server version 163, but this client needs at least 164; upgrade TWS "
       "or IB Gateway"},
      {"201",
       "the gateway chose API server version 201, above the highest version 200 this client "
       "offered"},
      {"abc", "malformed field 'server version' in the server hello: 'abc'"},
      {"-1",
       "the gateway redirects this connection to '20250425 15:23:54 EST'; redirects are not "
       "supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    auto hello = decode_server_hello(payload({c.version, "20250425 15:23:54 EST"}));
    ASSERT_FALSE(hello.ok());
    EXPECT_EQ(hello.error().message, c.error);
  }
  // Both limits, 164 and 200, are themselves accepted, and the second field is not checked for the
  // form of a time.
  for (int v : {164, 176, 193, 194, 200}) {
    auto ok = decode_server_hello(payload({std::to_string(v), "x"}));
    ASSERT_TRUE(ok.ok()) << ok.error().message;
    EXPECT_EQ((*ok)->server_version, v);
  }
}

}  // namespace
}  // namespace quelmir::ibkr::codec
