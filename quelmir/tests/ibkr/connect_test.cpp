/*
 * Runs connect() against simulated gateway processes and closed loopback ports, and checks both
 * what it returns and what it logs. With a port given, a taken client id is retried with the next
 * one, up to ten tries; with none given, a list of ports is searched in order. The log lines,
 * filtered by connect_lines(), show how many tries were made and in what order, so many tests
 * count them. What a simulator writes to its stderr shows whether a connection or a client id ever
 * reached it.
 */
#include "quelmir/ibkr/connect.hpp"

#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "client_test_support.hpp"
#include "quelmir/ibkr/client_errc.hpp"

namespace quelmir::ibkr {
namespace {

using namespace std::chrono_literals;
using testing::ClientTest;
using testing::SimProcess;

// Ports that were just free: nothing listens there.
std::vector<std::uint16_t> free_ports(std::size_t count) {
  // Declared before the acceptors so that it is destroyed after them, as they depend on it.
  asio::io_context context;
  std::vector<asio::ip::tcp::acceptor> probes;
  std::vector<std::uint16_t> ports;
  // All the acceptors stay open until the function returns, so the system cannot hand out the same
  // port twice; their destruction then leaves the ports closed.
  for (std::size_t n = 0; n < count; ++n) {
    // Port 0 lets the system choose a free one, which local_endpoint() then reports.
    probes.emplace_back(context, asio::ip::tcp::endpoint{asio::ip::make_address("127.0.0.1"), 0});
    ports.push_back(probes.back().local_endpoint().port());
  }
  return ports;
}

std::string at(std::uint16_t port) {
  return "127.0.0.1:" + std::to_string(port);
}

class ConnectTest : public ClientTest {
 protected:
  // Blocks until the attempt has ended, retries included. The simulator's own port is named in the
  // target, so no port search takes place.
  Result<std::shared_ptr<Client>> connect_to(const SimProcess& sim, std::int32_t client_id,
                                             ClientOptions options = {}) {
    return testing::block_on(executor(),
                             connect(executor(), testing::sim_args(sim, client_id), options));
  }

  // The lines of the connect routine itself, apart from the client's own connection lines.
  std::vector<std::string> connect_lines() {
    std::vector<std::string> lines;
    for (const auto& entry : log_.entries()) {
      // The target must match exactly, so lines logged under a longer one, such as a submodule's,
      // are left out.
      if (entry.target != "quelmir::ibkr") continue;
      const auto& m = entry.message;
      // "Connect" covers both "Connecting" and "Connected". A message with a new beginning is not
      // seen by the tests that count lines until it is added here.
      if (m.starts_with("Connect") || m.starts_with("Client ID") || m.starts_with("No gateway") ||
          m.starts_with("Found the gateway")) {
        // The level goes in front, so the expected texts check it too: "WARN Client ID 7 in use,
        // trying 8".
        lines.push_back(entry.level + " " + m);
      }
    }
    return lines;
  }
};

TEST_F(ConnectTest, FreeClientIdConnectsAtOnce) {
  SimProcess sim;
  auto client = connect_to(sim, 7);
  ASSERT_TRUE(client) << client.error().message;
  const auto address = "127.0.0.1:" + std::to_string(sim.port());
  EXPECT_EQ(connect_lines(), (std::vector<std::string>{
                                 "INFO Connecting to IBKR at " + address + " (client_id=7)",
                                 "INFO Connected to IBKR at " + address,
                             }));
  // 164 is the lowest version that connect() accepts.
  EXPECT_GE((*client)->server_version(), 164);
}

TEST_F(ConnectTest, TakenClientIdMovesToTheNext) {
  SimProcess sim({"--refuse-client-ids", "7"});
  auto client = connect_to(sim, 7);
  ASSERT_TRUE(client) << client.error().message;
  EXPECT_EQ((*client)->client_id(), 8);
  const auto address = "127.0.0.1:" + std::to_string(sim.port());
  // The number in "retry 2/10" counts the first try as well, so the first line has no such suffix
  // and the second starts at 2. On an alternate id the closing line is a warning that takes the
  // place of "Connected to IBKR".
  EXPECT_EQ(connect_lines(),
            (std::vector<std::string>{
                "INFO Connecting to IBKR at " + address + " (client_id=7)",
                "WARN Client ID 7 in use, trying 8",
                "INFO Connecting to IBKR at " + address + " (client_id=8, retry 2/10)",
                "WARN Connected with alternate client_id=8 (original 7 was in use)",
            }));
}

TEST_F(ConnectTest, TenTakenIdsReturnTheTenthErrorAndStop) {
  // Eleven ids are refused, one more than the tries allowed, so an eleventh try would be refused
  // as well and would show in the simulator's output.
  SimProcess sim({"--refuse-client-ids", "7,8,9,10,11,12,13,14,15,16,17"});
  auto client = connect_to(sim, 7);
  ASSERT_FALSE(client);
  EXPECT_NE(client.error().message.find("326"), std::string::npos) << client.error().message;
  EXPECT_NE(client.error().message.find("already in use"), std::string::npos);

  const auto lines = connect_lines();
  // Connecting lines have even indexes and warnings odd ones: index 2k is the try with id 7 + k.
  // So 17 is the warning after id 15, and 18 is the tenth try, with id 16.
  ASSERT_EQ(lines.size(), 19u);  // ten connecting lines, nine retry warnings
  EXPECT_EQ(lines[17], "WARN Client ID 15 in use, trying 16");
  EXPECT_TRUE(lines[18].ends_with("(client_id=16, retry 10/10)")) << lines[18];
  // The simulator is a separate process whose output arrives with a delay; waiting for id 16 first
  // gives the check for 17 below something to stand on.
  ASSERT_TRUE(sim.wait_for_stderr("START_API client_id=16"));
  EXPECT_EQ(testing::count_containing(sim.stderr_lines(), "START_API client_id=17"), 0u);
}

TEST_F(ConnectTest, RefusedConnectionIsNotRetried) {
  GatewayTarget args;
  args.host = "127.0.0.1";
  args.port = free_ports(1)[0];
  args.client_id = 7;

  auto client = testing::block_on(executor(), connect(executor(), args));
  ASSERT_FALSE(client);
  EXPECT_NE(client.error().message.find("Connection refused"), std::string::npos)
      << client.error().message;
  // One connecting line means one try: another client id cannot help where nothing listens.
  EXPECT_EQ(connect_lines().size(), 1u);
}

// No port named: the first port of the search that answers is taken, the client-ID fallback
// runs there, and the ports after it are never tried. What answered says it is a simulator,
// and is named so in place of the port's usual gateway.
TEST_F(ConnectTest, SearchTakesTheFirstPortThatAnswers) {
  const auto refused = free_ports(1)[0];
  SimProcess answering({"--refuse-client-ids", "7"});
  SimProcess later;
  // The second string of an entry is the name logged when the search moves on to that port; an
  // empty one belongs to a port without a name.
  const std::vector<GatewayPort> search = {
      {refused, ""}, {answering.port(), "IB Gateway paper"}, {later.port(), "TWS live"}};
  // The port stays unset, which is what makes connect() use the search list.
  GatewayTarget args;
  args.client_id = 7;
  auto client = testing::block_on(executor(), connect(executor(), args, {}, search));
  ASSERT_TRUE(client) << client.error().message;
  EXPECT_EQ((*client)->address(), at(answering.port()));
  EXPECT_EQ((*client)->client_id(), 8);
  const auto lines = connect_lines();
  // In order: the try at the closed port, the move to the next, the try with id 7, the warning,
  // the try with id 8, the alternate-id line and the found line.
  ASSERT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "INFO Connecting to IBKR at " + at(refused) + " (client_id=7)");
  EXPECT_TRUE(lines[1].starts_with("INFO No gateway at " + at(refused) + " (cannot connect to " +
                                   at(refused) + ": Connection refused); trying " +
                                   at(answering.port()) + ", IB Gateway paper"))
      << lines[1];
  // The new port starts with the id that was asked for.
  EXPECT_EQ(lines[2], "INFO Connecting to IBKR at " + at(answering.port()) + " (client_id=7)");
  EXPECT_EQ(lines[3], "WARN Client ID 7 in use, trying 8");
  EXPECT_EQ(lines[5], "WARN Connected with alternate client_id=8 (original 7 was in use)");
  EXPECT_EQ(lines[6], "INFO Found the gateway on " + at(answering.port()) + ", simulated");
  EXPECT_TRUE((*client)->simulated());
  // The last simulator would have answered, so the absence of a HELLO there shows that the search
  // ended at the second port.
  EXPECT_EQ(testing::count_containing(later.stderr_lines(), "recv HELLO"), 0u);
}

// A port that accepts the connection but never answers the handshake holds the search only for
// the connect's time limit.
TEST_F(ConnectTest, SearchMovesOnFromASilentPortAtTheTimeLimit) {
  SimProcess silent({"--no-handshake"});
  SimProcess answering;
  const std::vector<GatewayPort> search = {{silent.port(), ""}, {answering.port(), "TWS paper"}};
  // The 300 ms apply to each port separately: using them up on the silent one leaves the next its
  // own full limit.
  auto client = testing::block_on(
      executor(),
      connect(executor(), GatewayTarget{}, ClientOptions{.connect_timeout = 300ms}, search));
  ASSERT_TRUE(client) << client.error().message;
  EXPECT_EQ((*client)->address(), at(answering.port()));
  const auto lines = connect_lines();
  // Two lines for the silent port, connecting and moving on, then connecting, connected and found
  // for the one that answers.
  ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[1].find("timed out after 0.3 s"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[4], "INFO Found the gateway on " + at(answering.port()) + ", simulated");
}

TEST_F(ConnectTest, SearchWithNoAnswerNamesEveryPortTried) {
  const auto ports = free_ports(3);
  const std::vector<GatewayPort> search = {{ports[0], ""}, {ports[1], "TWS paper"}, {ports[2], ""}};
  auto client = testing::block_on(executor(), connect(executor(), GatewayTarget{}, {}, search));
  ASSERT_FALSE(client);
  // The ports are joined as "A, B or C" in search order, and the names from the list are not
  // repeated.
  EXPECT_EQ(client.error().message, "no gateway on 127.0.0.1 at port " + std::to_string(ports[0]) +
                                        ", " + std::to_string(ports[1]) + " or " +
                                        std::to_string(ports[2]));
  EXPECT_EQ(client.error().code, ClientErrc::cannot_connect);
  EXPECT_EQ(connect_lines().size(), 5u);  // three connecting lines, two moving on
}

// What a gateway itself answers ends the search there: a later port could hide the fault.
TEST_F(ConnectTest, SearchStopsAtAGatewaysOwnRefusal) {
  SimProcess old({"--max-version", "163"});
  SimProcess later;
  const std::vector<GatewayPort> search = {{old.port(), ""}, {later.port(), ""}};
  auto client = testing::block_on(executor(), connect(executor(), GatewayTarget{}, {}, search));
  ASSERT_FALSE(client);
  // The gateway's own error comes back unchanged, not the cannot_connect that an exhausted search
  // gives.
  EXPECT_EQ(client.error().code, ClientErrc::gateway_too_old) << client.error().message;
  EXPECT_EQ(testing::count_containing(later.stderr_lines(), "recv HELLO"), 0u);
}

TEST_F(ConnectTest, EarlyEofIsRetriedLikeATakenId) {
  SimProcess sim({"--close-in-handshake"});
  auto client = connect_to(sim, 7);
  ASSERT_FALSE(client);
  EXPECT_NE(client.error().message.find("early eof"), std::string::npos) << client.error().message;
  // The same count as for ten taken ids: ten connecting lines and nine moves to the next id, as
  // the simulator closes each connection during the handshake.
  EXPECT_EQ(connect_lines().size(), 19u);
}

TEST_F(ConnectTest, ClientIdsStopAtTheLargest32BitValue) {
  SimProcess sim({"--refuse-client-ids", "2147483646,2147483647"});
  // Starts one below the limit, at 2147483646, leaving a single id to move to. After 2147483647 a
  // further step would overflow the signed 32-bit id, so the attempt ends after two of its ten
  // tries and returns the last refusal.
  auto client = connect_to(sim, std::numeric_limits<std::int32_t>::max() - 1);
  ASSERT_FALSE(client);
  EXPECT_NE(client.error().message.find("326"), std::string::npos);
  EXPECT_EQ(connect_lines(),
            (std::vector<std::string>{
                "INFO Connecting to IBKR at 127.0.0.1:" + std::to_string(sim.port()) +
                    " (client_id=2147483646)",
                "WARN Client ID 2147483646 in use, trying 2147483647",
                "INFO Connecting to IBKR at 127.0.0.1:" + std::to_string(sim.port()) +
                    " (client_id=2147483647, retry 2/10)",
            }));
}

TEST_F(ConnectTest, SilentGatewayHitsTheTimeLimit) {
  SimProcess sim({"--no-handshake"});
  const auto started = std::chrono::steady_clock::now();
  // Calls Client::connect directly, beneath the retries and the port search, so the time measured
  // is that of a single attempt.
  auto client = testing::block_on(
      executor(), Client::connect(executor(), "127.0.0.1:" + std::to_string(sim.port()), 7,
                                  ClientOptions{.connect_timeout = 300ms}));
  ASSERT_FALSE(client);
  EXPECT_NE(client.error().message.find("timed out after 0.3 s"), std::string::npos)
      << client.error().message;
  // Far above the 0.3 s limit so that a slow machine does not fail the test, yet low enough to
  // catch an attempt that hangs.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
}

TEST_F(ConnectTest, GatewayBelowVersion164IsRefused) {
  SimProcess sim(std::vector<std::string>{"--max-version", "163"});
  auto client = connect_to(sim, 7);
  ASSERT_FALSE(client);
  EXPECT_NE(client.error().message.find("version 163"), std::string::npos)
      << client.error().message;
  EXPECT_NE(client.error().message.find("at least 164"), std::string::npos);
  // A version that is too low is not retried, since a different client id would meet the same
  // gateway.
  EXPECT_EQ(connect_lines().size(), 1u);
}

TEST_F(ConnectTest, ReleasingTheLastHandleClosesTheConnection) {
  SimProcess sim;
  {
    // The only handle lives in this inner scope, so leaving it releases the client while the
    // simulator is still running to notice.
    auto client = connect_to(sim, 7);
    ASSERT_TRUE(client) << client.error().message;
  }
  // The close is seen by another process, so the test waits for its line instead of checking at
  // once.
  EXPECT_TRUE(sim.wait_for_stderr("conn 1 closed"));
}

}  // namespace
}  // namespace quelmir::ibkr
