/*
 * Turns the client's own failures and the broker's numeric codes into std::error_code values that
 * can travel and be compared alike. Each kind has its own category, so equal numbers from the two
 * sources remain different errors.
 */
#include "quelmir/ibkr/client_errc.hpp"

#include <string>

namespace quelmir::ibkr {
namespace {

class ClientCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "quelmir.ibkr"; }

  std::string message(int value) const override {
    // No default case, so compilers that check enum switches can point out an enumerator without a
    // text. An error_code can hold any int, and a value that matches no case falls through to the
    // numbered text below.
    switch (static_cast<ClientErrc>(value)) {
      case ClientErrc::cannot_resolve:
        return "cannot resolve the gateway's host name";
      case ClientErrc::cannot_connect:
        return "cannot connect to the gateway";
      case ClientErrc::handshake_closed:
        return "the gateway closed the connection during the handshake";
      case ClientErrc::handshake_broken:
        return "the gateway's handshake answer is malformed";
      case ClientErrc::timed_out:
        return "the gateway did not answer in time";
      case ClientErrc::gateway_too_old:
        return "the gateway is too old";
      case ClientErrc::client_id_in_use:
        return "the client ID is already in use";
      case ClientErrc::connection_lost:
        return "the connection to the gateway was lost";
      case ClientErrc::closed_by_gateway:
        return "the gateway closed the connection";
      case ClientErrc::link_dead:
        return "the gateway stopped answering";
      case ClientErrc::broken_frame:
        return "the gateway sent a malformed message";
      case ClientErrc::not_connected:
        return "not connected to the gateway";
      case ClientErrc::no_such_instrument:
        return "no such instrument";
    }
    return "unknown client error " + std::to_string(value);
  }
};

class BrokerCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "ibkr.broker"; }
  std::string message(int value) const override { return "broker error " + std::to_string(value); }
};

}  // namespace

const std::error_category& client_category() noexcept {
  // std::error_code compares categories by address, so every code must refer to this one object.
  // The local static is built on first use, which also makes it usable during static
  // initialisation elsewhere.
  static const ClientCategory category;
  return category;
}

std::error_code make_error_code(ClientErrc errc) noexcept {
  return {static_cast<int>(errc), client_category()};
}

const std::error_category& broker_category() noexcept {
  static const BrokerCategory category;
  return category;
}

std::error_code broker_error_code(std::int32_t code) noexcept {
  // The number is kept as received, without a table of known codes: 200 reads "broker error 200".
  return {code, broker_category()};
}

}  // namespace quelmir::ibkr
