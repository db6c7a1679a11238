#pragma once

// The API handshake without the socket: the client hello, the server's hello, START_API, and
// waiting for the next valid order id and the managed accounts. Frames in, what to send and
// how it ended out; the connection owns the socket and the time limit around it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quelmir/ibkr/client.hpp"
#include "quelmir/ibkr/codec/messages.hpp"

namespace quelmir::ibkr::detail {

class ApiHandshake {
 public:
  explicit ApiHandshake(std::int32_t client_id) : client_id_(client_id) {}

  // What one frame from the gateway leads to.
  struct Step {
    std::string send;                                   // bytes to write now
    std::optional<codec::ErrorMessage> gateway_notice;  // a message for the log
    std::optional<Error> failure;                       // the handshake failed
    bool done = false;                                  // the API is started
  };

  // The bytes that open the handshake: "API\0" and the version range offered.
  static std::string client_hello();

  // One frame's payload, in arrival order.
  Step on_frame(std::string_view payload);

  // The gateway closed the socket before the handshake was done; the last error it sent, if
  // any, is most likely why (a client id in use is sent before the close).
  Error closed_early(std::string_view address) const;

  // The version both sides speak, once the server's hello has arrived.
  int server_version() const { return server_version_; }

  // Whether the gateway said it is a simulator, not the broker.
  bool simulated() const { return simulated_; }

 private:
  Step on_server_hello(std::string_view payload);
  Step on_api_message(std::string_view payload);

  std::int32_t client_id_;
  int server_version_ = 0;
  bool have_order_id_ = false;
  bool have_accounts_ = false;
  bool simulated_ = false;
  std::optional<codec::ErrorMessage> last_error_;
};

}  // namespace quelmir::ibkr::detail
