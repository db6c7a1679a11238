/*
 * Connects to a gateway, working through ports on the outside and client ids on the inside. On
 * each port an id that is in use leads to the next higher one; other errors end that port's
 * attempts. The next port is tried only if the target names none and the error is of a kind that
 * allows it.
 */
#include "quelmir/ibkr/connect.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <string>

#include "quelmir/ibkr/client_errc.hpp"
#include "quelmir/log/logging.hpp"

namespace quelmir::ibkr {

namespace {

// Counts the first try too: starting from id 7, the last one tried is 16.
constexpr int kAttempts = 10;

// One port: the configured client ID and, while the gateway there reports it in use, the ones
// that follow it.
asio::awaitable<Result<std::shared_ptr<Client>>> connect_on(asio::any_io_executor executor,
                                                            std::string address,
                                                            std::int32_t first_id,
                                                            ClientOptions options) {
  auto& log = log::ibkr();
  for (int k = 0;; ++k) {
    // 64-bit so that the last IDs below the 32-bit limit cannot overflow.
    const auto client_id = static_cast<std::int32_t>(std::int64_t{first_id} + k);
    const auto suffix = k == 0 ? std::string() : fmt::format(", retry {}/{}", k + 1, kAttempts);
    log.info("Connecting to IBKR at {} (client_id={}{})", address, client_id, suffix);

    auto client = co_await Client::connect(executor, address, client_id, options);
    if (client) {
      if (k > 0) {
        log.warn("Connected with alternate client_id={} (original {} was in use)", client_id,
                 first_id);
      } else {
        log.info("Connected to IBKR at {}", address);
      }
      co_return client;
    }

    // The log line below computes client_id + 1, so the highest 32-bit id must end the loop here.
    const bool next_id_exists = client_id < std::numeric_limits<std::int32_t>::max();
    if (!is_client_id_conflict(client.error()) || k + 1 == kAttempts || !next_id_exists) {
      co_return client.error();
    }
    log.warn("Client ID {} in use, trying {}", client_id, client_id + 1);
  }
}

std::string port_list(const std::vector<GatewayPort>& ports) {
  std::string list;
  for (std::size_t n = 0; n < ports.size(); ++n) {
    // The last separator is a word: three ports give "1, 2 or 3", two give "1 or 2".
    if (n > 0) list += n + 1 == ports.size() ? " or " : ", ";
    list += std::to_string(ports[n].number);
  }
  return list;
}

}  // namespace

bool is_client_id_conflict(const Error& error) {
  // TWS refuses an id in use with 326; some versions just close the socket instead.
  return error.code == ClientErrc::client_id_in_use || error.code == ClientErrc::handshake_closed;
}

// The target is held by reference and read again after each wait, so it must outlive the
// coroutine.
asio::awaitable<Result<std::shared_ptr<Client>>> connect(asio::any_io_executor executor,
                                                         const GatewayTarget& target,
                                                         ClientOptions options,
                                                         std::span<const GatewayPort> search) {
  const auto ports = ports_to_try(target.port, search);
  const bool searching = !target.port;
  auto& log = log::ibkr();
  for (std::size_t n = 0;; ++n) {
    const auto address = fmt::format("{}:{}", target.host, ports[n].number);
    auto client = co_await connect_on(executor, address, target.client_id, options);
    if (client) {
      if (searching) {
        log.info("Found the gateway on {}", gateway_label(address, (*client)->simulated(), ports));
      }
      co_return client;
    }
    // A port set in the target is the only one tried, and its error is returned unchanged.
    if (!searching || !tries_next_port(client.error())) co_return client.error();
    // After the last port the text lists them all, but the code is that of the last failure.
    if (n + 1 == ports.size()) {
      co_return Error{fmt::format("no gateway on {} at port {}", target.host, port_list(ports)),
                      client.error().code};
    }
    const auto next = fmt::format("{}:{}", target.host, ports[n + 1].number);
    log.info("No gateway at {} ({}); trying {}", address, client.error().message,
             gateway_label(next, /*simulated=*/false, ports));
  }
}

}  // namespace quelmir::ibkr
