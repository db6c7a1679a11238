#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "connection.hpp"
#include "session_recorder.hpp"

namespace quelmir::sim {

// Where connection `number` (from 1) is recorded: the first to `path`, the Nth to "path.N".
std::string recording_path(const std::string& path, int number);

// One client connection forwarded to the upstream gateway and back, byte for byte, while both
// directions go to a recording file. Forwarding comes first: the file is written after each
// read has been passed on.
class ProxySession : public Connection, public std::enable_shared_from_this<ProxySession> {
 public:
  ProxySession(asio::ip::tcp::socket client, std::string upstream_host, std::string upstream_port,
               std::string record_path, int number);
  ~ProxySession() override;

  void start() override;
  bool is_open() const override { return !closed_; }
  void close() override;

 private:
  asio::awaitable<void> run();
  asio::awaitable<void> forward(asio::ip::tcp::socket& from, asio::ip::tcp::socket& to,
                                Direction direction);
  void record(Direction direction, std::string_view bytes);

  asio::ip::tcp::socket client_;
  asio::ip::tcp::socket upstream_;
  const std::string upstream_host_;
  const std::string upstream_port_;
  const std::string record_path_;
  const int number_;
  const std::chrono::steady_clock::time_point started_;
  SessionRecorder recorder_;
  int file_ = -1;
  bool warned_ = false;
  bool closed_ = false;
};

}  // namespace quelmir::sim
