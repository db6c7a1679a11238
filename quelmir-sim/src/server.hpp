#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "sim_options.hpp"

namespace quelmir::sim {

// Accepts connections on the bound acceptor and gives each its own session.
asio::awaitable<void> serve(asio::ip::tcp::acceptor acceptor, const SimOptions& options);

}  // namespace quelmir::sim
