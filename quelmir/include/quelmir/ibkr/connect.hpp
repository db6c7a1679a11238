#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quelmir/ibkr/client.hpp"
#include "quelmir/ibkr/gateway_ports.hpp"
#include "quelmir/result.hpp"

namespace quelmir::ibkr {

// Where the gateway is, and the client ID to try first.
struct GatewayTarget {
  std::string host = "127.0.0.1";
  std::optional<std::uint16_t> port;  // none: look for the gateway on the usual ports
  std::int32_t client_id = 0;
};

// Connects to the gateway at target.host:target.port, trying the configured client ID and, while
// the gateway reports the ID in use, the nine that follow it (ten attempts at most). The
// error is the last attempt's own text. IDs past the largest 32-bit value are never tried:
// the attempts stop there rather than wrap around to negative IDs. The client runs its
// connection on `executor` (the application's runtime).
//
// With no port in `target`, the gateway is looked for on the ports of `search`, tried in turn
// until one accepts the connection and answers the handshake within options.connect_timeout;
// the client-ID fallback runs on that port, and the log names it ("Found the gateway on
// 127.0.0.1:7497, TWS paper"). When no port answers, the error names every port tried.
asio::awaitable<Result<std::shared_ptr<Client>>> connect(
    asio::any_io_executor executor, const GatewayTarget& target, ClientOptions options = {},
    std::span<const GatewayPort> search = kGatewayPorts);

// An error that means "this client ID is taken": the gateway's 326, or a gateway that closes
// the socket during the handshake. Decided by the error's code, never by its text.
bool is_client_id_conflict(const Error& error);

}  // namespace quelmir::ibkr
