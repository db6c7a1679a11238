/*
 * Splits a gateway address into host and port, and answers any malformed part with an error that
 * quotes the whole address and says why.
 */
#include "address.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace quelmir::ibkr::detail {

Result<Endpoint> split_address(std::string_view address) {
  auto invalid = [&](std::string_view why) {
    return Error{fmt::format("invalid gateway address '{}': {}", address, why)};
  };
  // The last colon is the separator, so in "[::1]:4002" those inside the brackets stay with the
  // host.
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return invalid("expected host:port");
  std::string_view host = address.substr(0, colon);
  const std::string_view port = address.substr(colon + 1);

  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return invalid("an IPv6 address must be written in brackets, as in [::1]:4002");
  }
  if (host.empty()) return invalid("the host is empty");

  std::uint16_t number = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  const bool digits_only =
      std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Text such as "99999" overflows sixteen bits and sets ec, and "40x" fails the digit check. The
  // number serves only this test; the port is returned as written.
  if (port.empty() || !digits_only || ec != std::errc{} || end != port.data() + port.size()) {
    return invalid("the port must be a number from 0 to 65535");
  }
  return Endpoint{std::string(host), std::string(port)};
}

}  // namespace quelmir::ibkr::detail
