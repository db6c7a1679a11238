/*
 * Cuts the bytes of both directions of a connection into frames and turns them into recording
 * bytes. Each direction feeds its own reader, then take drains that reader into on_frame, which
 * holds frames until the gateway's hello yields the header and passes later ones to append. A
 * framing error in either direction stops both.
 */
#include "session_recorder.hpp"

#include <algorithm>

#include "quelmir/ibkr/codec/handshake.hpp"

namespace quelmir::sim {

SessionRecorder::SessionRecorder(std::int64_t start_unix_us) : start_unix_us_(start_unix_us) {}

std::string SessionRecorder::from_client(std::string_view bytes, std::int64_t now_us) {
  if (failure_) return {};
  client_.feed(bytes);
  return take(client_, Direction::from_client, now_us);
}

std::string SessionRecorder::from_gateway(std::string_view bytes, std::int64_t now_us) {
  if (failure_) return {};
  gateway_.feed(bytes);
  return take(gateway_, Direction::from_gateway, now_us);
}

std::string SessionRecorder::take(ibkr::codec::FrameReader& reader, Direction direction,
                                  std::int64_t now_us) {
  std::string out;
  // One feed may complete several frames or none, so this runs until the reader has no whole frame
  // left.
  while (!failure_) {
    auto frame = reader.next();
    if (!frame) {
      failure_ = frame.error();
    } else if (!*frame) {
      break;
    } else {
      on_frame(out, direction, **frame, now_us);
    }
  }
  return out;
}

void SessionRecorder::on_frame(std::string& out, Direction direction, std::string_view payload,
                               std::int64_t now_us) {
  // Tested before anything else, so the client's hello can't end up in waiting_.
  if (direction == Direction::from_client && !client_hello_seen_) {
    client_hello_seen_ = true;
    return;
  }
  if (header_written_) {
    append(out, direction, payload, now_us);
    return;
  }
  if (direction == Direction::from_gateway) {
    const auto hello = ibkr::codec::decode_server_hello(payload);
    if (hello && *hello) {
      out += encode_recording_header(
          {(*hello)->server_version, start_unix_us_ + now_us, (*hello)->connection_time});
      header_written_ = true;
      last_us_ = now_us;
      // Held frames are older than the hello, so append keeps the larger time: with the hello at
      // 250 and a frame held since 100, last_us_ stays 250 and a live frame at 300 is written as
      // 50 later.
      for (const auto& frame : waiting_) append(out, frame.direction, frame.payload, frame.time_us);
      waiting_.clear();
      return;
    }
  }
  // The payload is only a view, so a frame that waits needs its own copy.
  waiting_.push_back({direction, now_us, std::string(payload)});
}

void SessionRecorder::append(std::string& out, Direction direction, std::string_view payload,
                             std::int64_t time_us) {
  append_record(out, direction, time_us - last_us_, payload);
  last_us_ = std::max(last_us_, time_us);
}

}  // namespace quelmir::sim
