/*
 * Turns each incoming frame of the API handshake into a Step for the caller to act on, and touches
 * no socket itself. The server version doubles as the state: while it is zero a frame is read as
 * the server's hello, afterwards as an API message decoded at that version. The hello is answered
 * with the start request, and the handshake is done once the next valid id and the managed
 * accounts have both arrived, in either order. A failure comes back inside the Step.
 */
#include "api_handshake.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>
#include <variant>

#include "quelmir/ibkr/broker_codes.hpp"
#include "quelmir/ibkr/client_errc.hpp"
#include "quelmir/ibkr/codec/handshake.hpp"
#include "quelmir/ibkr/codec/requests.hpp"
#include "quelmir/ibkr/codec/simulator_notice.hpp"

namespace quelmir::ibkr::detail {

namespace {

ApiHandshake::Step failed(Error error) {
  ApiHandshake::Step step;
  step.failure = std::move(error);
  return step;
}

}  // namespace

std::string ApiHandshake::client_hello() {
  return codec::encode_client_hello();
}

ApiHandshake::Step ApiHandshake::on_frame(std::string_view payload) {
  if (server_version_ == 0) return on_server_hello(payload);
  return on_api_message(payload);
}

ApiHandshake::Step ApiHandshake::on_server_hello(std::string_view payload) {
  auto hello = codec::decode_server_hello(payload);
  if (!hello) {
    // The codec marks a version below the supported range; nothing else about the hello can be
    // cured by the user.
    const bool too_old =
        hello.error().code == std::make_error_code(std::errc::protocol_not_supported);
    return failed(Error{hello.error().message,
                        too_old ? ClientErrc::gateway_too_old : ClientErrc::handshake_broken});
  }
  // A frame before the hello is skipped.
  if (!*hello) return {};
  // Set before the request is encoded, which needs the version; from here on frames go to
  // on_api_message.
  server_version_ = (*hello)->server_version;
  Step step;
  step.send = codec::encode_request(codec::StartApi{client_id_, ""}, server_version_);
  return step;
}

ApiHandshake::Step ApiHandshake::on_api_message(std::string_view payload) {
  auto message = codec::decode_server_message(payload, server_version_);
  if (!message) {
    return failed(
        Error{fmt::format("malformed message from the gateway during the API handshake: {}",
                          message.error().message),
              ClientErrc::handshake_broken});
  }
  Step step;
  if (std::holds_alternative<codec::NextValidId>(*message)) {
    have_order_id_ = true;
  } else if (std::holds_alternative<codec::ManagedAccounts>(*message)) {
    have_accounts_ = true;
  } else if (auto* error = std::get_if<codec::ErrorMessage>(&*message)) {
    // Fails at once instead of waiting for the close; the failure carries the broker's text
    // itself, so last_error_ is not needed.
    if (error->code == broker_code::client_id_in_use) {
      step.failure = Error{fmt::format("error {}: {}", error->code, error->text),
                           ClientErrc::client_id_in_use};
      return step;
    }
    if (codec::is_simulator_notice(*error)) simulated_ = true;
    // The copy must come before the move below, which takes the text away; closed_early quotes it
    // later.
    last_error_ = *error;
    step.gateway_notice = std::move(*error);
  }
  // The flags outlast the frame, so whichever of the two messages comes second completes the
  // handshake.
  step.done = have_order_id_ && have_accounts_;
  return step;
}

Error ApiHandshake::closed_early(std::string_view address) const {
  std::string cause;
  if (last_error_)
    cause = fmt::format(" (last error {}: {})", last_error_->code, last_error_->text);
  return Error{fmt::format("early eof: the gateway at {} closed the connection during the API "
                           "handshake{}",
                           address, cause),
               ClientErrc::handshake_closed};
}

}  // namespace quelmir::ibkr::detail
