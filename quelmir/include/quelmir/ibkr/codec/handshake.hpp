#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quelmir/ibkr/codec/versions.hpp"
#include "quelmir/result.hpp"

namespace quelmir::ibkr::codec {

// The version range a client offers, from the frame after "API\0": "v100..200", "v176", and
// connect options after a space ("v100..200 +PACEAPI").
struct ClientHello {
  int min_version = kAdvertisedMinVersion;
  int max_version = kMaxServerVersion;
  std::string options;

  friend bool operator==(const ClientHello&, const ClientHello&) = default;
};

// "API\0" plus one frame holding "v<min>..<max>" (no trailing NUL); "v<n>" when min == max.
std::string encode_client_hello(const ClientHello& hello = {});
// Server role: parses the payload of the frame that follows "API\0".
Result<ClientHello> decode_client_hello(std::string_view payload);

// The version a server with range [server_min, server_max] answers: min(client max, server
// max), or nothing when the ranges do not overlap.
std::optional<int> negotiate_version(const ClientHello& client, int server_min, int server_max);

// The server's first frame: version and connection time ("20250425 15:23:54 EST"), no id.
struct ServerHello {
  int server_version = 0;
  std::string connection_time;

  friend bool operator==(const ServerHello&, const ServerHello&) = default;
};

std::string encode_server_hello(const ServerHello& hello);

// Client role. A gateway may send other frames before its hello, so a frame that is not a
// two-field hello gives std::nullopt (skip it and read on). A hello with a version this client
// cannot speak is an error.
Result<std::optional<ServerHello>> decode_server_hello(std::string_view payload);

// Refuses versions below kMinServerVersion and above kMaxServerVersion (never advertised).
Result<int> check_server_version(int server_version);

}  // namespace quelmir::ibkr::codec
