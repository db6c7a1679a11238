// The client's rules that need no gateway: address forms, what counts as a client-ID
// conflict, which gateway codes end a request, when the reader holds its next read.
#include <gtest/gtest.h>

#include "address.hpp"
#include "quelmir/ibkr/client.hpp"
#include "quelmir/ibkr/client_errc.hpp"
#include "quelmir/ibkr/connect.hpp"
#include "read_pacing.hpp"

namespace quelmir::ibkr {
namespace {

TEST(SplitAddress, AcceptsHostNamesIpv4AndBracketedIpv6) {
  struct Case {
    const char* address;
    detail::Endpoint endpoint;
  } cases[] = {
      {"gateway:4002", {"gateway", "4002"}},
      {"127.0.0.1:30401", {"127.0.0.1", "30401"}},
      {"[::1]:4002", {"::1", "4002"}},
      {"[fe80::1%eth0]:7497", {"fe80::1%eth0", "7497"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto endpoint = detail::split_address(c.address);
    ASSERT_TRUE(endpoint) << endpoint.error().message;
    EXPECT_EQ(*endpoint, c.endpoint);
  }
}

TEST(SplitAddress, RefusesWhatTheResolverWouldMisread) {
  struct Case {
    const char* address;
    const char* reason;
  } cases[] = {
      {"::1:4002", "in brackets"},       {"gateway", "expected host:port"},
      {":4002", "host is empty"},        {"gateway:", "port must be"},
      {"gateway:70000", "port must be"}, {"gateway:+42", "port must be"},
      {"gateway:42x", "port must be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto endpoint = detail::split_address(c.address);
    ASSERT_FALSE(endpoint);
    EXPECT_NE(endpoint.error().message.find(c.reason), std::string::npos)
        << endpoint.error().message;
  }
}

// The code decides, never the text: a port number or a request id with "326" in it, or a
// message that mentions a client id, is no conflict.
TEST(ClientIdConflict, DecidedByTheErrorsCode) {
  struct Case {
    Error error;
    bool conflict;
  } cases[] = {
      {{"error 326: Unable to connect as the client id is already in use.",
        ClientErrc::client_id_in_use},
       true},
      {{"early eof: the gateway at h:1 closed the connection during the API handshake",
        ClientErrc::handshake_closed},
       true},
      {{"cannot connect to 127.0.0.1:32600: Connection refused", ClientErrc::cannot_connect},
       false},
      {{"client id is already in use", ClientErrc::connection_lost}, false},
      {{"timed out after 20 s connecting to h:1 (TCP connect and API handshake)",
        ClientErrc::timed_out},
       false},
      {{"error 326: no code attached"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.message);
    EXPECT_EQ(is_client_id_conflict(c.error), c.conflict);
  }
}

TEST(GatewayCodes, WarningsAndAdvisoriesLeaveTheRequestRunning) {
  for (int code : {2100, 2104, 2152, 2199, 317, 10089, 10090, 10091, 10167, 10197}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(ends_request(code));
  }
  for (int code : {200, 309, 316, 322, 354, 10092, 10190, 2200, 2099}) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(ends_request(code));
  }
  EXPECT_TRUE(is_notice_code(2152));
  EXPECT_FALSE(is_notice_code(317));
}

TEST(BrokerError, DisplayNamesTheGatewayCode) {
  EXPECT_EQ(
      (BrokerError{broker_error_code(200), "No security definition has been found for the request."}
           .display()),
      "error 200: No security definition has been found for the request.");
  EXPECT_EQ((BrokerError{{}, "the gateway closed the connection"}.display()),
            "the gateway closed the connection");
}

// Only a stream whose rows come closer than the busy spacing is held; a quiet row, the first
// after a pause, a moderate stream read again after a hold, and bulk reads go at once.
TEST(ReadPacing, HoldsOnlyABusyTrickle) {
  using namespace std::chrono_literals;
  using D = ReadPacing::Duration;
  struct Case {
    const char* what;
    D since_previous;
    std::size_t messages;
    std::size_t bytes;
    bool held;
  };
  const Case cases[] = {
      {"nothing read yet", D::max(), 0, 0, false},
      {"one row after a long pause", 30s, 1, 60, false},
      {"a burst of rows after a pause", 10s, 5, 300, false},
      {"rows 20 ms apart", 20ms, 1, 60, false},
      {"500 rows a second, after a hold", 10100us, 5, 300, false},
      {"5,000 rows a second, one row per read", 200us, 1, 60, true},
      {"5,000 rows a second, after a hold", 10100us, 50, 3000, true},
      {"a bulk read", 1ms, 1000, 64 * 1024, false},
      {"a read of control messages only", 100us, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadPacing::hold_after(c.since_previous, c.messages, c.bytes),
              c.held ? ReadPacing::kHold : D::zero());
  }
}

}  // namespace
}  // namespace quelmir::ibkr
