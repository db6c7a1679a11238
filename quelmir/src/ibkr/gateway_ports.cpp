/*
 * Picks the gateway ports to try, tells which connection failures justify trying another, and
 * builds the text that labels an address. Port names come from the table the caller passes in, and
 * a number missing from it gets an empty name.
 */
#include "quelmir/ibkr/gateway_ports.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "address.hpp"
#include "quelmir/ibkr/client_errc.hpp"

namespace quelmir::ibkr {
namespace {

std::string_view name_of(std::uint16_t number, std::span<const GatewayPort> known) {
  const auto found = std::find_if(known.begin(), known.end(), [number](const GatewayPort& port) {
    return port.number == number;
  });
  return found == known.end() ? std::string_view() : found->name;
}

}  // namespace

std::vector<GatewayPort> ports_to_try(std::optional<std::uint16_t> named,
                                      std::span<const GatewayPort> search) {
  // A named port replaces the whole search, even when the table does not list it.
  if (named) return {GatewayPort{*named, name_of(*named, search)}};
  return {search.begin(), search.end()};
}

bool tries_next_port(const Error& failure) {
  return failure.code == ClientErrc::cannot_connect || failure.code == ClientErrc::timed_out;
}

std::string gateway_label(std::string_view address, bool simulated,
                          std::span<const GatewayPort> known) {
  if (simulated) return fmt::format("{}, simulated", address);
  const auto endpoint = detail::split_address(address);
  std::uint16_t number = 0;
  if (!endpoint) return std::string(address);
  const auto& port = endpoint->port;
  // If the port text is no number or exceeds 65535, `number` stays 0, and the label is the bare
  // address unless the table lists port 0.
  std::from_chars(port.data(), port.data() + port.size(), number);
  const auto name = name_of(number, known);
  return name.empty() ? std::string(address) : fmt::format("{}, {}", address, name);
}

}  // namespace quelmir::ibkr
