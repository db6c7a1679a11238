#pragma once

// A loopback relay between one client and a gateway that notes when each depth row and each
// trade arrives, so that a benchmark can time a row from its arrival to wherever the client hands
// it on with no hook inside the client. A hook at the client's own read would miss the time the
// reader spends waiting before it reads; the relay's clock runs whatever the reader does. Each row
// is stamped when the relay has read it, just before it writes it on: the loopback hop to the
// client's socket (microseconds) counts towards the latency measured.

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "quelmir/ibkr/codec/framing.hpp"

namespace quelmir::bench {

class ArrivalRelay {
 public:
  using Clock = std::chrono::steady_clock;

  // Listens on 127.0.0.1 (a free port) on a thread of its own and relays the first client it
  // accepts to the gateway at `upstream`.
  explicit ArrivalRelay(asio::ip::tcp::endpoint upstream);
  ~ArrivalRelay();
  ArrivalRelay(const ArrivalRelay&) = delete;
  ArrivalRelay& operator=(const ArrivalRelay&) = delete;

  std::uint16_t port() const { return port_; }

  // When the n-th depth row (from 0, market depth and market depth L2 alike, in stream order)
  // reached the relay; nothing while it has not.
  std::optional<Clock::time_point> arrival(std::size_t n) const;

  // When the n-th tick-by-tick trade (from 0, in stream order) reached the relay.
  std::optional<Clock::time_point> trade_arrival(std::size_t n) const;

 private:
  asio::awaitable<void> serve();
  asio::awaitable<void> pump_requests(asio::ip::tcp::socket& from, asio::ip::tcp::socket& to);
  asio::awaitable<void> pump_replies(asio::ip::tcp::socket& from, asio::ip::tcp::socket& to);
  void note_rows(std::string_view bytes, Clock::time_point now);

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  asio::ip::tcp::endpoint upstream_;
  std::uint16_t port_ = 0;
  ibkr::codec::FrameReader frames_;  // relay thread only

  mutable std::mutex mutex_;  // guards arrivals_ and trade_arrivals_
  std::vector<Clock::time_point> arrivals_;
  std::vector<Clock::time_point> trade_arrivals_;

  std::thread thread_;
};

}  // namespace quelmir::bench
