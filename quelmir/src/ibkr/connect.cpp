#include "quelmir/ibkr/connect.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>

#include "quelmir/ibkr/client_errc.hpp"
#include "quelmir/log/logging.hpp"

namespace quelmir::ibkr {

namespace {

constexpr int kAttempts = 10;

}  // namespace

bool is_client_id_conflict(const Error& error) {
  // TWS refuses an id in use with 326; some versions just close the socket instead.
  return error.code == ClientErrc::client_id_in_use || error.code == ClientErrc::handshake_closed;
}

asio::awaitable<Result<std::shared_ptr<Client>>> connect(asio::any_io_executor executor,
                                                         const Args& args, ClientOptions options) {
  const auto address = fmt::format("{}:{}", args.host, args.port);
  auto& log = log::ibkr();
  for (int k = 0;; ++k) {
    // 64-bit so that the last IDs below the 32-bit limit cannot overflow.
    const auto client_id = static_cast<std::int32_t>(std::int64_t{args.client_id} + k);
    const auto suffix = k == 0 ? std::string() : fmt::format(", retry {}/{}", k + 1, kAttempts);
    log.info("Connecting to IBKR at {} (client_id={}{})", address, client_id, suffix);

    auto client = co_await Client::connect(executor, address, client_id, options);
    if (client) {
      if (k > 0) {
        log.warn("Connected with alternate client_id={} (original {} was in use)", client_id,
                 args.client_id);
      } else {
        log.info("Connected to IBKR at {}", address);
      }
      co_return client;
    }

    const bool next_id_exists = client_id < std::numeric_limits<std::int32_t>::max();
    if (!is_client_id_conflict(client.error()) || k + 1 == kAttempts || !next_id_exists) {
      co_return client.error();
    }
    log.warn("Client ID {} in use, trying {}", client_id, client_id + 1);
  }
}

}  // namespace quelmir::ibkr
