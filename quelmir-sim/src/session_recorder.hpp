#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelmir/ibkr/codec/framing.hpp"
#include "recording.hpp"

namespace quelmir::sim {

// Turns the bytes one connection carries, each way, into recording bytes to append. Nothing is
// written before the gateway's hello, which gives the header its server version; frames seen
// before it wait. The client's "API\0" prefix and hello are not recorded: the replay answers
// any client's hello.
class SessionRecorder {
 public:
  explicit SessionRecorder(std::int64_t start_unix_us);

  // `now_us`: microseconds since the connection started.
  std::string from_client(std::string_view bytes, std::int64_t now_us);
  std::string from_gateway(std::string_view bytes, std::int64_t now_us);

  // Set once a stream could not be cut into frames; nothing more is recorded after it.
  const std::optional<Error>& failure() const { return failure_; }

 private:
  struct Waiting {
    Direction direction;
    std::int64_t time_us;
    std::string payload;
  };

  std::string take(ibkr::codec::FrameReader& reader, Direction direction, std::int64_t now_us);
  void on_frame(std::string& out, Direction direction, std::string_view payload,
                std::int64_t now_us);
  void append(std::string& out, Direction direction, std::string_view payload,
              std::int64_t time_us);

  ibkr::codec::FrameReader client_{ibkr::codec::FrameReader::Role::server};
  ibkr::codec::FrameReader gateway_{ibkr::codec::FrameReader::Role::client};
  const std::int64_t start_unix_us_;
  bool client_hello_seen_ = false;
  bool header_written_ = false;
  std::vector<Waiting> waiting_;
  std::int64_t last_us_ = 0;
  std::optional<Error> failure_;
};

}  // namespace quelmir::sim
