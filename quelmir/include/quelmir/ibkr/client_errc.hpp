#pragma once

// Why the client failed, as codes a caller can act on (retry, give up, tell the user which
// setting is wrong) without reading texts. The broker's own numeric codes keep a category of
// their own (broker_error_code) so they never collide with ours.

#include <cstdint>
#include <system_error>

namespace quelmir::ibkr {

enum class ClientErrc {
  // The gateway's host name did not resolve (a typo, or no DNS): a setting to fix.
  cannot_resolve = 1,
  // The TCP connect failed: nothing listens on that port (the gateway is not running, or
  // runs on another port), or a firewall refuses.
  cannot_connect,
  // The gateway closed the socket before the handshake completed; often a client ID in use,
  // or a gateway that does not accept API connections from this host.
  handshake_closed,
  // The gateway's handshake answer could not be read: not a gateway, or a broken one.
  handshake_broken,
  // The TCP connect and the handshake together took longer than the connect time limit.
  timed_out,
  // The gateway speaks a server version below the lowest this client reads.
  gateway_too_old,
  // The gateway refused the client ID (its error 326): another client holds it.
  client_id_in_use,
  // The socket failed after the handshake (a reset, a failed write): worth reconnecting.
  connection_lost,
  // The gateway closed the connection after the handshake (end of file): a restart, say.
  closed_by_gateway,
  // No data and no answer to a probe for the link watch's whole wait: the link died without
  // TCP noticing.
  link_dead,
  // The byte stream broke: an impossible frame length, or a frame left unfinished past the
  // stall limit. The stream cannot be trusted after it.
  broken_frame,
  // A request was made on a connection that is closed or closing.
  not_connected,
  // The name is no instrument the gateway knows (no future by that name at any of its
  // exchanges), or no name at all: asking again finds nothing more.
  no_such_instrument,
};

const std::error_category& client_category() noexcept;
std::error_code make_error_code(ClientErrc errc) noexcept;

const std::error_category& broker_category() noexcept;
std::error_code broker_error_code(std::int32_t code) noexcept;

}  // namespace quelmir::ibkr

template <>
struct std::is_error_code_enum<quelmir::ibkr::ClientErrc> : std::true_type {};
