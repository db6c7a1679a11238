#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quelmir/ibkr/codec/requests.hpp"
#include "quelmir/result.hpp"
#include "recording_index.hpp"

namespace quelmir::sim {

// One client's replay of a recording, without I/O: client frames in, gateway bytes out. Each
// request the client makes is matched to the recorded request of the same kind and recorded_name()
// (the next one not yet played, else the last), whose frames then play with the client's own
// request id, on the recorded timing from that request scaled by `speed` (0: all at once).
class ReplayPlayer {
 public:
  using Clock = std::chrono::steady_clock;

  ReplayPlayer(const RecordingIndex& index, double speed);

  // The first frame is the client's hello (after "API\0"). An error ends the connection.
  Result<void> on_client_frame(std::string_view payload, Clock::time_point now);

  // Moves the frames due by `now` to the output, stopping after about `max_bytes`.
  void play_due(Clock::time_point now, std::size_t max_bytes);
  std::string take_output();
  // When the next recorded frame falls due; Clock::time_point::max() when none is left.
  Clock::time_point next_due() const;

 private:
  struct Playing {
    std::int32_t req_id = 0;  // the client's
    std::size_t stream = 0;
    std::size_t next = 0;
    Clock::time_point requested;
  };

  void on_request(const ibkr::codec::StartApi& request, Clock::time_point now);
  void on_request(const ibkr::codec::ReqContractData& request, Clock::time_point now);
  void on_request(const ibkr::codec::ReqMktDepth& request, Clock::time_point now);
  void on_request(const ibkr::codec::CancelMktDepth& request, Clock::time_point now);
  void on_request(const ibkr::codec::ReqTickByTickData& request, Clock::time_point now);
  void on_request(const ibkr::codec::CancelTickByTickData& request, Clock::time_point now);
  void on_request(const ibkr::codec::ReqCurrentTime& request, Clock::time_point now);
  void on_request(const ibkr::codec::ReqMktData& request, Clock::time_point now);
  void on_request(const ibkr::codec::CancelMktData& request, Clock::time_point now);
  void on_request(const ibkr::codec::ReqMarketDataType& request, Clock::time_point now);
  void on_request(const ibkr::codec::UnknownRequest& request, Clock::time_point now);

  void play(StreamKind kind, const std::string& symbol, std::int32_t req_id, Clock::time_point now);
  void stop(StreamKind kind, std::int32_t req_id);
  Clock::time_point due(const Playing& playing) const;

  const RecordingIndex& index_;
  const double speed_;
  bool greeted_ = false;
  bool started_api_ = false;
  std::vector<std::size_t> plays_of_stream_;  // per recorded stream: how often it was served
  std::vector<Playing> playing_;
  std::string output_;
};

}  // namespace quelmir::sim
