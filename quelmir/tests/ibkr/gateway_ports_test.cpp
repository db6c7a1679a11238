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
  // Handed over explicitly and shorter than the default list, so the first case shows that the
  // caller's own list comes back, in its order.
  const std::vector<GatewayPort> search = {
      {30401, ""}, {7497, "TWS paper"}, {4002, "IB Gateway paper"}};
  struct Case {
    const char* what;
    // Absent and zero differ: nullopt yields the whole list, while 0 yields the single entry {0,
    // ""}.
    std::optional<std::uint16_t> named;
    std::vector<GatewayPort> expected;
  } cases[] = {
      {"none named: every port, in order", std::nullopt, search},
      {"a standard port named: it alone, with its name", 7497, {{7497, "TWS paper"}}},
      {"any other port named: it alone, unnamed", 5000, {{5000, ""}}},
      {"the default named: it alone, nothing searched", 30401, {{30401, ""}}},
      {"port 0 named is still named", 0, {{0, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ports_to_try(c.named, search), c.expected);
  }
}

TEST(PortsToTry, TheDefaultFirstThenPaperThenLive) {
  // Called without a list, this checks the built-in one. Vector equality compares the order too,
  // so a live port moved ahead of a paper one fails here.
  EXPECT_EQ(ports_to_try(std::nullopt), (std::vector<GatewayPort>{{30401, ""},
                                                                  {7497, "TWS paper"},
                                                                  {4002, "IB Gateway paper"},
                                                                  {7496, "TWS live"},
                                                                  {4001, "IB Gateway live"}}));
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

// A named port adds a comma and its name to the address. The default 30401 has an empty name and
// adds nothing, 74970 must not match on its first four digits, and the colons inside [::1] must
// not be taken for the one before the port.
TEST(GatewayLabel, NamesTheStandardPortsOnly) {
  struct Case {
    const char* address;
    const char* label;
  } cases[] = {
      {"127.0.0.1:7497", "127.0.0.1:7497, TWS paper"},
      {"gateway:4001", "gateway:4001, IB Gateway live"},
      {"[::1]:4002", "[::1]:4002, IB Gateway paper"},
      {"127.0.0.1:30401", "127.0.0.1:30401"},
      {"127.0.0.1:74970", "127.0.0.1:74970"},
      {"not an address", "not an address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(gateway_label(c.address), c.label);
  }
}

}  // namespace
}  // namespace quelmir::ibkr
