// Where a connect looks for the gateway, when it moves on, and how the port that answered is
// named: rules without a socket.
#include "quelmir/ibkr/gateway_ports.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

#include "quelmir/ibkr/client_errc.hpp"

namespace quelmir::ibkr {

// gtest finds this overload through the namespace of GatewayPort, so it has to stay outside the
// unnamed namespace below. The quotes keep an empty name visible in a failure.
void PrintTo(const GatewayPort& port, std::ostream* out) {
  *out << port.number << " \"" << port.name << "\"";
}

namespace {

TEST(PortsToTry, ANamedPortIsTheOnlyOneAndNoneNamedLooksEverywhere) {
  const std::vector<GatewayPort> search = {
      {7497, "TWS paper"}, {4002, "IB Gateway paper"}, {30401, ""}};
  struct Case {
    const char* what;
    std::optional<std::uint16_t> named;
    std::vector<GatewayPort> expected;
  } cases[] = {
      {"none named: every port, in order", std::nullopt, search},
      {"a standard port named: it alone, with its name", 7497, {{7497, "TWS paper"}}},
      {"any other port named: it alone, unnamed", 5000, {{5000, ""}}},
      {"the simulator's named: it alone, nothing searched", 30401, {{30401, ""}}},
      {"port 0 named is still named", 0, {{0, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ports_to_try(c.named, search), c.expected);
  }
}

// The broker's ports, paper before live, and the simulator's last: a simulator left running
// from a demo is never taken for the broker's gateway.
TEST(PortsToTry, TheBrokersPortsPaperFirstThenTheSimulators) {
  struct Case {
    const char* what;
    std::optional<std::uint16_t> named;
    std::vector<std::uint16_t> order;
  } cases[] = {
      {"none named", std::nullopt, {7497, 4002, 7496, 4001, 30401}},
      {"the simulator's named", 30401, {30401}},
      {"a live port named", 7496, {7496}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint16_t> order;
    for (const auto& port : ports_to_try(c.named)) order.push_back(port.number);
    EXPECT_EQ(order, c.order);
  }
  EXPECT_EQ(ports_to_try(std::nullopt).front(), (GatewayPort{7497, "TWS paper"}));
}

// Only "nothing there" moves on; whatever a gateway itself answered is its answer.
TEST(TriesNextPort, OnlyWhenNothingAnsweredInTime) {
  struct Case {
    ClientErrc code;
    bool next;
  } cases[] = {
      {ClientErrc::cannot_connect, true},    {ClientErrc::timed_out, true},
      {ClientErrc::cannot_resolve, false},   {ClientErrc::client_id_in_use, false},
      {ClientErrc::handshake_closed, false}, {ClientErrc::handshake_broken, false},
      {ClientErrc::gateway_too_old, false},  {ClientErrc::connection_lost, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(make_error_code(c.code).message());
    // The text is the same in every case, so only the code can decide the answer.
    EXPECT_EQ(tries_next_port(Error{"text", c.code}), c.next);
  }
}

// A gateway that said it is a simulator is named so whatever its port; otherwise the standard
// ports only are named.
TEST(GatewayLabel, NamesTheStandardPortsAndTheSimulator) {
  struct Case {
    const char* address;
    bool simulated;
    const char* label;
  } cases[] = {
      {"127.0.0.1:7497", false, "127.0.0.1:7497, TWS paper"},
      {"gateway:4001", false, "gateway:4001, IB Gateway live"},
      {"[::1]:4002", false, "[::1]:4002, IB Gateway paper"},
      {"127.0.0.1:30401", false, "127.0.0.1:30401"},
      {"127.0.0.1:74970", false, "127.0.0.1:74970"},
      {"not an address", false, "not an address"},
      {"127.0.0.1:30401", true, "127.0.0.1:30401, simulated"},
      {"127.0.0.1:7497", true, "127.0.0.1:7497, simulated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(gateway_label(c.address, c.simulated), c.label);
  }
}

}  // namespace
}  // namespace quelmir::ibkr
