// Feeds arbitrary bytes through the client's read path: frame reader, then the server-message
// decoder at several negotiated versions, plus the server-role decoders. Anything that decodes
// must encode and decode back to the same bytes; a difference is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quelmir/ibkr/codec/codec.hpp"

namespace codec = quelmir::ibkr::codec;

namespace {

constexpr int kVersions[] = {164, 165, 166, 176, 179, 182, 186, 193, 194, 200};

void require(bool condition) {
  if (!condition) std::abort();
}

template <class Request>
std::string encode_any(const Request& request, int version) {
  if constexpr (std::is_same_v<Request, codec::UnknownRequest>) {
    return {};
  } else {
    return codec::encode_request(request, version);
  }
}

void check_server_message(std::string_view frame, int version) {
  auto decoded = codec::decode_server_message(frame, version);
  if (!decoded.ok()) {
    require(!decoded.error().message.empty());
    return;
  }
  if (std::holds_alternative<codec::Unknown>(*decoded)) return;
  const std::string once = codec::encode_server_message(*decoded, version);
  auto again = codec::decode_server_message(std::string_view(once).substr(4), version);
  require(again.ok());
  require(codec::encode_server_message(*again, version) == once);
}

void check_client_request(std::string_view frame, int version) {
  auto decoded = codec::decode_client_request(frame, version);
  if (!decoded.ok() || std::holds_alternative<codec::UnknownRequest>(*decoded)) return;
  const std::string once =
      std::visit([&](const auto& r) { return encode_any(r, version); }, *decoded);
  auto again = codec::decode_client_request(std::string_view(once).substr(4), version);
  require(again.ok());
  require(std::visit([&](const auto& r) { return encode_any(r, version); }, *again) == once);
}

// Feeds one piece and hands every whole frame on; a framing error ends that reader for good.
template <class OnFrame>
void drain(codec::FrameReader& reader, std::string_view piece, bool& ok, OnFrame on_frame) {
  if (!ok) return;
  reader.feed(piece);
  for (;;) {
    auto next = reader.next();
    if (!next.ok()) {
      ok = false;
      return;
    }
    if (!*next) return;
    on_frame(std::string(**next));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Byte 0 picks the version, byte 1 the chunk size the stream arrives in.
  const int version = kVersions[data[0] % std::size(kVersions)];
  const std::size_t chunk = 1 + data[1] % 64;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);

  codec::FrameReader client;
  codec::FrameReader server(codec::FrameReader::Role::server);
  bool client_ok = true, server_ok = true;
  const int other_version = kVersions[(data[0] + 3) % std::size(kVersions)];
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    const auto piece = stream.substr(at, chunk);
    drain(client, piece, client_ok, [&](const std::string& frame) {
      (void)codec::decode_server_hello(frame);
      check_server_message(frame, version);
      check_server_message(frame, other_version);
    });
    drain(server, piece, server_ok, [&](const std::string& frame) {
      (void)codec::decode_client_hello(frame);
      check_client_request(frame, version);
    });
  }
  // Whole input as one payload too: most inputs never form a valid frame.
  check_server_message(stream, version);
  check_client_request(stream, version);
  return 0;
}
