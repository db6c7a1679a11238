#include "quelmir/ibkr/connect.hpp"

#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <limits>

#include "client_test_support.hpp"

namespace quelmir::ibkr {
namespace {

using namespace std::chrono_literals;
using testing::ClientTest;
using testing::SimProcess;

class ConnectTest : public ClientTest {
 protected:
  Result<std::shared_ptr<Client>> connect_to(const SimProcess& sim, std::int32_t client_id,
                                             ClientOptions options = {}) {
    return testing::block_on(executor(),
                             connect(executor(), testing::sim_args(sim, client_id), options));
  }

  // The lines of the connect routine itself, apart from the client's own connection lines.
  std::vector<std::string> connect_lines() {
    std::vector<std::string> lines;
    for (const auto& entry : log_.entries()) {
      if (entry.target != "quelmir::ibkr") continue;
      const auto& m = entry.message;
      if (m.starts_with("Connect") || m.starts_with("Client ID")) {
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
  EXPECT_GE((*client)->server_version(), 164);
}

TEST_F(ConnectTest, TakenClientIdMovesToTheNext) {
  SimProcess sim({"--refuse-client-ids", "7"});
  auto client = connect_to(sim, 7);
  ASSERT_TRUE(client) << client.error().message;
  EXPECT_EQ((*client)->client_id(), 8);
  const auto address = "127.0.0.1:" + std::to_string(sim.port());
  EXPECT_EQ(connect_lines(),
            (std::vector<std::string>{
                "INFO Connecting to IBKR at " + address + " (client_id=7)",
                "WARN Client ID 7 in use, trying 8",
                "INFO Connecting to IBKR at " + address + " (client_id=8, retry 2/10)",
                "WARN Connected with alternate client_id=8 (original 7 was in use)",
            }));
}

TEST_F(ConnectTest, TenTakenIdsReturnTheTenthErrorAndStop) {
  SimProcess sim({"--refuse-client-ids", "7,8,9,10,11,12,13,14,15,16,17"});
  auto client = connect_to(sim, 7);
  ASSERT_FALSE(client);
  EXPECT_NE(client.error().message.find("326"), std::string::npos) << client.error().message;
  EXPECT_NE(client.error().message.find("already in use"), std::string::npos);

  const auto lines = connect_lines();
  ASSERT_EQ(lines.size(), 19u);  // ten connecting lines, nine retry warnings
  EXPECT_EQ(lines[17], "WARN Client ID 15 in use, trying 16");
  EXPECT_TRUE(lines[18].ends_with("(client_id=16, retry 10/10)")) << lines[18];
  ASSERT_TRUE(sim.wait_for_stderr("START_API client_id=16"));
  EXPECT_EQ(testing::count_containing(sim.stderr_lines(), "START_API client_id=17"), 0u);
}

TEST_F(ConnectTest, RefusedConnectionIsNotRetried) {
  // A port that was just free: nothing listens there.
  asio::io_context context;
  asio::ip::tcp::acceptor probe(context, {asio::ip::make_address("127.0.0.1"), 0});
  Args args;
  args.host = "127.0.0.1";
  args.port = probe.local_endpoint().port();
  args.client_id = 7;
  probe.close();

  auto client = testing::block_on(executor(), connect(executor(), args));
  ASSERT_FALSE(client);
  EXPECT_NE(client.error().message.find("Connection refused"), std::string::npos)
      << client.error().message;
  EXPECT_EQ(connect_lines().size(), 1u);
}

TEST_F(ConnectTest, EarlyEofIsRetriedLikeATakenId) {
  SimProcess sim({"--close-in-handshake"});
  auto client = connect_to(sim, 7);
  ASSERT_FALSE(client);
  EXPECT_NE(client.error().message.find("early eof"), std::string::npos) << client.error().message;
  EXPECT_EQ(connect_lines().size(), 19u);
}

TEST_F(ConnectTest, ClientIdsStopAtTheLargest32BitValue) {
  SimProcess sim({"--refuse-client-ids", "2147483646,2147483647"});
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
  auto client = testing::block_on(
      executor(), Client::connect(executor(), "127.0.0.1:" + std::to_string(sim.port()), 7,
                                  ClientOptions{.connect_timeout = 300ms}));
  ASSERT_FALSE(client);
  EXPECT_NE(client.error().message.find("timed out after 0.3 s"), std::string::npos)
      << client.error().message;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
}

TEST_F(ConnectTest, GatewayBelowVersion164IsRefused) {
  SimProcess sim(std::vector<std::string>{"--max-version", "163"});
  auto client = connect_to(sim, 7);
  ASSERT_FALSE(client);
  EXPECT_NE(client.error().message.find("version 163"), std::string::npos)
      << client.error().message;
  EXPECT_NE(client.error().message.find("at least 164"), std::string::npos);
  EXPECT_EQ(connect_lines().size(), 1u);
}

TEST_F(ConnectTest, ReleasingTheLastHandleClosesTheConnection) {
  SimProcess sim;
  {
    auto client = connect_to(sim, 7);
    ASSERT_TRUE(client) << client.error().message;
  }
  EXPECT_TRUE(sim.wait_for_stderr("conn 1 closed"));
}

}  // namespace
}  // namespace quelmir::ibkr
