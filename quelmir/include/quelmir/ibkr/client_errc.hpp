#pragma once

// Why the client failed, as codes a caller can act on (retry, give up, tell the user which
// setting is wrong) without reading texts. The broker's own numeric codes keep a category of
// their own so they never collide with ours.

#include <cstdint>
#include <system_error>

namespace quelmir::ibkr {

enum class ClientErrc {
  cannot_resolve = 1,
  cannot_connect,
  handshake_closed,  // the gateway closed the socket before the handshake completed
  handshake_broken,
  timed_out,
  gateway_too_old,
  client_id_in_use,
  connection_lost,
  closed_by_gateway,
  link_dead,
  broken_frame,
  not_connected,
  broker_error,
};

const std::error_category& client_category() noexcept;
std::error_code make_error_code(ClientErrc errc) noexcept;

const std::error_category& broker_category() noexcept;
std::error_code broker_error_code(std::int32_t code) noexcept;

}  // namespace quelmir::ibkr

template <>
struct std::is_error_code_enum<quelmir::ibkr::ClientErrc> : std::true_type {};
