#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quelmir/result.hpp"

namespace quelmir::sim {

// The file a recording proxy writes and a replay reads (one file per client connection):
//
//   magic    "QLMREC1\n"
//   header   u32 BE server version, u64 BE connection start (microseconds since the Unix epoch),
//            u32 BE length + the gateway's connection time text
//   records  u8 direction (0 gateway to client, 1 client to gateway), LEB128 varint microseconds
//            since the previous record (the first: since the start), u32 BE length, the frame's
//            payload (without its length prefix)
//
// Records are appended one at a time, so a file cut anywhere still reads up to its last whole
// record.
inline constexpr std::string_view kRecordingMagic = "QLMREC1\n";

enum class Direction : std::uint8_t { from_gateway = 0, from_client = 1 };

struct RecordingHeader {
  int server_version = 0;
  std::int64_t start_unix_us = 0;
  std::string connection_time;

  friend bool operator==(const RecordingHeader&, const RecordingHeader&) = default;
};

struct RecordedFrame {
  Direction direction = Direction::from_gateway;
  std::int64_t time_us = 0;  // since the start
  std::string payload;

  friend bool operator==(const RecordedFrame&, const RecordedFrame&) = default;
};

struct Recording {
  RecordingHeader header;
  std::vector<RecordedFrame> frames;
  // Bytes after the last whole record: a record cut off (a killed recorder) or damaged.
  std::size_t trailing_bytes = 0;
};

// The magic and the header.
std::string encode_recording_header(const RecordingHeader& header);
// Appends in place: the proxy writes a record for every frame it passes on.
void append_record(std::string& out, Direction direction, std::int64_t delta_us,
                   std::string_view payload);

// The whole file's bytes. Not a recording, or cut inside its header: an error, since there is
// nothing to replay; a bad or cut record ends the frames there and counts as trailing bytes.
Result<Recording> parse_recording(std::string_view bytes);

}  // namespace quelmir::sim
