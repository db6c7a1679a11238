#pragma once

// Where the gateway is looked for when the command line names no port, and how the port that
// answered is named to the trader. No I/O: the connect routine asks these what to try next.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quelmir/config/args.hpp"
#include "quelmir/result.hpp"

namespace quelmir::ibkr {

// A port a gateway may listen on, with what listens there out of the box (empty when nothing
// does by convention).
struct GatewayPort {
  std::uint16_t number = 0;
  std::string_view name;

  friend bool operator==(const GatewayPort&, const GatewayPort&) = default;
};

// Where the gateway is looked for when the command line names no port, in order: the ports TWS
// and IB Gateway listen on out of the box, then the simulator's. Paper before live: a trader
// trying the viewer on a machine where both run lands on the practice session first, so that
// nothing it does (a client ID taken, the market data lines its subscriptions hold) touches
// the session that trades real money until the trader names that port. TWS before IB Gateway
// within each: TWS is the workstation a trader watching a book has open; IB Gateway mostly
// runs headless for automated programs. The simulator last: one left running from a demo must
// never be picked while the broker's gateway runs.
inline constexpr std::array<GatewayPort, 5> kGatewayPorts{{
    {7497, "TWS paper"},
    {4002, "IB Gateway paper"},
    {7496, "TWS live"},
    {4001, "IB Gateway live"},
    {kSimulatorPort, ""},
}};

// The ports one connect tries, in order: a port the command line named, alone (with the name
// `search` gives it, if any); with none named, every port of `search`.
std::vector<GatewayPort> ports_to_try(std::optional<std::uint16_t> named,
                                      std::span<const GatewayPort> search = kGatewayPorts);

// Whether an attempt that failed on one port lets the search go on to the next: nothing
// accepted the connection there, or what did never finished the handshake within the time
// limit. Any other failure came from a gateway on that port, and stands.
bool tries_next_port(const Error& failure);

// "127.0.0.1:7497, TWS paper": the address of a connection, with what listens on its port
// by convention when `known` names the port; the address alone otherwise. A gateway that said
// it is a simulator is named so, whatever its port: "127.0.0.1:30401, simulated".
std::string gateway_label(std::string_view address, bool simulated = false,
                          std::span<const GatewayPort> known = kGatewayPorts);

}  // namespace quelmir::ibkr
