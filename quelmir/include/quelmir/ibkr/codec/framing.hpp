#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quelmir/result.hpp"

namespace quelmir::ibkr::codec {

// Largest payload a frame may announce (16 MiB - 1). A longer length means the stream is
// corrupt or hostile; IB's own readers drop the connection there too.
inline constexpr std::uint32_t kMaxFrameSize = 0xFFFFFF;

// The bytes a client sends before its first frame.
inline constexpr std::string_view kApiPrefix{"API\0", 4};

// Cuts a byte stream into frames (4-byte big-endian length + payload). Bytes may arrive split
// anywhere. A bad length puts the reader in a failed state for good: after a framing error the
// stream cannot be trusted again, so the connection has to go.
class FrameReader {
 public:
  // A reader on the gateway side first expects the client's raw "API\0" prefix.
  enum class Role { client, server };
  explicit FrameReader(Role role = Role::client);

  void feed(std::string_view bytes);

  // The next whole frame's payload, std::nullopt when more bytes are needed, or the error that
  // broke the stream. The view stays valid until the next call to feed().
  Result<std::optional<std::string_view>> next();

  // Bytes received but not yet returned as frames.
  std::size_t buffered() const { return buffer_.size() - read_; }

 private:
  std::string buffer_;
  std::size_t read_ = 0;
  bool expect_prefix_;
  std::optional<Error> failure_;
};

// Appends one frame: the big-endian length of `payload`, then the payload.
void append_frame(std::string& out, std::string_view payload);

}  // namespace quelmir::ibkr::codec
