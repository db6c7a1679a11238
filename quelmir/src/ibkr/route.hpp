#pragma once

#include <memory>
#include <optional>

#include "quelmir/ibkr/codec/message_ids.hpp"
#include "quelmir/ibkr/codec/messages.hpp"
#include "quelmir/result.hpp"
#include "quelmir/runtime/detail/event.hpp"
#include "quelmir/runtime/detail/wait_list.hpp"

namespace quelmir::ibkr::detail {

// Where the messages of one request go. The client core gathers into it as messages are read
// (deliver, message_lost, end: never waiting, never touching the consumer); the socket loop then
// hands what was gathered to the consumer in one go and waits for room before reading on.
class Route {
 public:
  virtual ~Route() = default;
  // One message for this request. Returns false once the request is over at the gateway
  // (its final message or a terminal error): later messages for its id are skipped.
  virtual bool deliver(codec::ServerMessage& message) = 0;
  // A message for this request (its id read from the message) could not be decoded: a stream
  // whose later items depend on every earlier one must start over.
  virtual void message_lost(codec::MessageId /*id*/) {}
  // The connection ended while the request was open; `reason` is empty for a local close.
  virtual void end(const std::optional<Error>& reason) = 0;

  // Gives the consumer what was gathered since the last call, and the end once there is one.
  virtual void hand_over() = 0;
  // Whether the consumer can take more (or is gone), and the select protocol around it.
  virtual bool has_room() const = 0;
  virtual runtime::detail::ParkTicket notify_room(
      const std::shared_ptr<runtime::detail::Event>& wake) const = 0;
};

// A select source (quelmir/runtime/select.hpp) that is ready while the route has room.
class RouteRoom {
 public:
  explicit RouteRoom(const Route& route) : route_(&route) {}
  bool ready() const { return route_->has_room(); }
  runtime::detail::ParkTicket notify_ready(
      const std::shared_ptr<runtime::detail::Event>& wake) const {
    return route_->notify_room(wake);
  }

 private:
  const Route* route_;
};

}  // namespace quelmir::ibkr::detail
