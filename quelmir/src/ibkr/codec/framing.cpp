/*
 * Cuts a byte stream into frames, each a 4-byte big-endian length followed by that many payload
 * bytes. Feed takes pieces of any size, and next is then called until it returns an empty
 * optional, meaning more bytes are needed. The returned view points into buffer_, so it must be
 * used before the next feed. A failure is final: later calls to next repeat it.
 */
#include "quelmir/ibkr/codec/framing.hpp"

#include <fmt/format.h>

namespace quelmir::ibkr::codec {

namespace {

std::uint32_t read_be32(std::string_view bytes) {
  return (std::uint32_t{static_cast<unsigned char>(bytes[0])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(bytes[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(bytes[2])} << 8) |
         std::uint32_t{static_cast<unsigned char>(bytes[3])};
}

}  // namespace

FrameReader::FrameReader(Role role) : expect_prefix_(role == Role::server) {}

void FrameReader::feed(std::string_view bytes) {
  // Drop consumed bytes before growing, so a long session does not keep its whole history.
  if (read_ > 0 && read_ >= buffer_.size() / 2) {
    buffer_.erase(0, read_);
    read_ = 0;
  }
  buffer_.append(bytes);
}

Result<std::optional<std::string_view>> FrameReader::next() {
  if (failure_) return *failure_;
  std::string_view pending{buffer_.data() + read_, buffer_.size() - read_};
  if (expect_prefix_) {
    // Comparing just the bytes that have arrived rejects a wrong opening without waiting for the
    // full prefix.
    const auto n = std::min(pending.size(), kApiPrefix.size());
    if (pending.substr(0, n) != kApiPrefix.substr(0, n)) {
      failure_ = Error{"the client did not open with \"API\\0\""};
      return *failure_;
    }
    if (n < kApiPrefix.size()) return std::optional<std::string_view>{};
    read_ += kApiPrefix.size();
    pending.remove_prefix(kApiPrefix.size());
    expect_prefix_ = false;
  }
  if (pending.size() < 4) return std::optional<std::string_view>{};
  const std::uint32_t length = read_be32(pending);
  // Checked before waiting for the payload, so a huge length fails at once instead of filling the
  // buffer.
  if (length == 0 || length > kMaxFrameSize) {
    failure_ = Error{fmt::format("bad frame length {} (allowed 1 to {})", length, kMaxFrameSize)};
    return *failure_;
  }
  if (pending.size() - 4 < length) return std::optional<std::string_view>{};
  read_ += 4 + length;
  return std::optional<std::string_view>{pending.substr(4, length)};
}

void append_frame(std::string& out, std::string_view payload) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  // Highest byte first: a payload of 258 bytes gets the prefix 0, 0, 1, 2.
  out.push_back(static_cast<char>(length >> 24));
  out.push_back(static_cast<char>(length >> 16));
  out.push_back(static_cast<char>(length >> 8));
  out.push_back(static_cast<char>(length));
  out.append(payload);
}

}  // namespace quelmir::ibkr::codec
