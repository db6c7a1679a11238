#pragma once

#include <string>
#include <string_view>

#include "quelmir/result.hpp"

namespace quelmir::ibkr::detail {

// "host:port", where an IPv6 literal host stands in brackets ("[::1]:4002"), split for the
// resolver. A bare IPv6 literal is refused: its last colon cannot be told from the port's.
struct Endpoint {
  std::string host;
  std::string port;

  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

Result<Endpoint> split_address(std::string_view address);

}  // namespace quelmir::ibkr::detail
