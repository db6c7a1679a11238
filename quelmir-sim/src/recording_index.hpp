#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quelmir/ibkr/codec/messages.hpp"
#include "recording.hpp"

namespace quelmir::sim {

enum class StreamKind { contract, depth, ticks, quotes };

// One request the recorded client made, with every gateway frame that answered it.
struct RecordedStream {
  StreamKind kind = StreamKind::depth;
  std::string symbol;  // recorded_name() of the request's contract
  std::int32_t req_id = 0;
  std::int64_t request_us = 0;  // since the start, as every time here
  struct Frame {
    std::int64_t time_us = 0;
    ibkr::codec::ServerMessage message;
  };
  std::vector<Frame> frames;
};

// A recording sorted by request: what a replay serves, what an export writes.
struct RecordingIndex {
  RecordingHeader header;
  // Gateway frames before the client's first data request (accounts, next id, farm notices).
  std::vector<std::string> startup;
  std::vector<RecordedStream> streams;  // in the order the client asked
  std::map<std::pair<StreamKind, std::string>, std::vector<std::size_t>> by_request;
  std::size_t unplaced = 0;  // later gateway frames tied to no recorded request
};

// Frames go to the latest request that used their id, so an id the client used again after a
// cancel still finds the right stream.
RecordingIndex index_recording(const Recording& recording);

// What a recorded request is matched by: a stock's symbol; a future's root with the month it names
// (local symbol, else lastTradeDateOrContractMonth) and its exchange, as "ES ESH7 @CME".
std::string recorded_name(const ibkr::codec::Contract& contract);

// The request id a message answers, when it answers one.
std::optional<std::int32_t> request_id_of(const ibkr::codec::ServerMessage& message);
void set_request_id(ibkr::codec::ServerMessage& message, std::int32_t req_id);

}  // namespace quelmir::sim
