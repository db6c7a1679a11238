#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <memory>
#include <string>

#include "connection.hpp"
#include "replay_player.hpp"

namespace quelmir::sim {

// One client served from a recording: a reader that hands frames to the player, and a pump,
// the only writer, that sends what the player has due.
class ReplaySession : public Connection, public std::enable_shared_from_this<ReplaySession> {
 public:
  ReplaySession(asio::ip::tcp::socket socket, const RecordingIndex& index, double speed,
                int number);

  void start() override;
  bool is_open() const override { return !closed_; }
  void close() override;

 private:
  asio::awaitable<void> read_loop();
  asio::awaitable<void> pump();

  asio::ip::tcp::socket socket_;
  asio::steady_timer wake_;
  ReplayPlayer player_;
  const int number_;
  std::string writing_;
  bool closed_ = false;
};

}  // namespace quelmir::sim
