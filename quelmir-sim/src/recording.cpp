/*
 * Turns recordings into bytes and back. Writing appends to a string: encode_recording_header()
 * once, then append_record() per frame, both built on the same integer helpers. Reading goes
 * through a ByteCursor that parse_recording() moves over the header and then, record by record,
 * through read_record(). Records store time differences, so the parser carries a running total
 * that gives each frame its time since the start.
 */
#include "recording.hpp"

#include <optional>

#include "quelmir/ibkr/codec/framing.hpp"

namespace quelmir::sim {

namespace {

// Most significant byte first: 258 in 4 bytes gives 00 00 01 02.
void append_be(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Seven bits a byte, lowest first, the top bit set on all but the last: 300 gives AC 02.
void append_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// Reads fields off the front of the file; every read fails cleanly at the end of the bytes.
class ByteCursor {
 public:
  explicit ByteCursor(std::string_view bytes) : bytes_(bytes) {}

  // pos_ never passes the end, so the subtraction can't wrap. A read that fails consumes nothing.
  std::optional<std::uint64_t> be(int count) {
    if (bytes_.size() - pos_ < static_cast<std::size_t>(count)) return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
      value = (value << 8) | static_cast<unsigned char>(bytes_[pos_++]);
    return value;
  }

  // Takes at most ten bytes (shift 0 to 63). Unlike be() and text(), a failed read leaves the
  // cursor after the bytes it tried.
  std::optional<std::uint64_t> varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64 && pos_ < bytes_.size(); shift += 7) {
      const auto byte = static_cast<unsigned char>(bytes_[pos_++]);
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
  }

  // The result points into the caller's bytes; copy it if it must outlive them.
  std::optional<std::string_view> text(std::size_t length) {
    if (bytes_.size() - pos_ < length) return std::nullopt;
    const auto text = bytes_.substr(pos_, length);
    pos_ += length;
    return text;
  }

  std::size_t pos() const { return pos_; }
  std::size_t left() const { return bytes_.size() - pos_; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// time_us moves only once the whole record is read, so a bad record can't shift the running time.
// A direction above 1 or a length above the frame limit counts as damage.
std::optional<RecordedFrame> read_record(ByteCursor& in, std::int64_t& time_us) {
  const auto direction = in.be(1);
  if (!direction || *direction > 1) return std::nullopt;
  const auto delta = in.varint();
  const auto length = in.be(4);
  if (!delta || !length || *length > ibkr::codec::kMaxFrameSize) return std::nullopt;
  const auto payload = in.text(*length);
  if (!payload) return std::nullopt;
  time_us += static_cast<std::int64_t>(*delta);
  return RecordedFrame{static_cast<Direction>(*direction), time_us, std::string(*payload)};
}

}  // namespace

std::string encode_recording_header(const RecordingHeader& header) {
  std::string out(kRecordingMagic);
  append_be(out, static_cast<std::uint32_t>(header.server_version), 4);
  append_be(out, static_cast<std::uint64_t>(header.start_unix_us), 8);
  append_be(out, header.connection_time.size(), 4);
  out += header.connection_time;
  return out;
}

void append_record(std::string& out, Direction direction, std::int64_t delta_us,
                   std::string_view payload) {
  out.push_back(static_cast<char>(direction));
  // A negative difference becomes 0; cast to unsigned, it would turn into a huge one.
  append_varint(out, static_cast<std::uint64_t>(delta_us < 0 ? 0 : delta_us));
  append_be(out, payload.size(), 4);
  out += payload;
}

Result<Recording> parse_recording(std::string_view bytes) {
  if (!bytes.starts_with(kRecordingMagic)) {
    return Error{"not a recording: the file does not start with \"QLMREC1\""};
  }
  ByteCursor in(bytes.substr(kRecordingMagic.size()));
  Recording recording;
  // Each read runs only if the one before succeeded, so a value in time_text means version and
  // start hold one too.
  const auto version = in.be(4);
  const auto start = version ? in.be(8) : std::nullopt;
  const auto time_length = start ? in.be(4) : std::nullopt;
  const auto time_text = time_length ? in.text(*time_length) : std::nullopt;
  if (!time_text) return Error{"the recording is cut off inside its header"};
  recording.header = {static_cast<int>(*version), static_cast<std::int64_t>(*start),
                      std::string(*time_text)};
  std::int64_t time_us = 0;
  while (in.left() > 0) {
    const auto record_start = in.pos();
    auto frame = read_record(in, time_us);
    if (!frame) {
      // Counts from the start of the bad record, however far the cursor got into it: a record
      // starting at 100 of 130 bytes and failing at 110 gives 10 + 20 = 30.
      recording.trailing_bytes = in.pos() - record_start + in.left();
      break;
    }
    recording.frames.push_back(std::move(*frame));
  }
  return recording;
}

}  // namespace quelmir::sim
