/*
 * Passes bytes both ways between one client and the gateway, and records when depth rows and
 * trades come in from the gateway. A private thread runs the accept, the connect and then one pump
 * for each direction; the reply pump also feeds a frame reader to recognise the rows. Callers on
 * other threads look up the recorded times by index, under the mutex.
 */
#include "arrival_relay.hpp"

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <charconv>
#include <memory>

#include "quelmir/ibkr/codec/message_ids.hpp"

namespace quelmir::bench {

namespace {

using asio::ip::tcp;

auto with_error(std::error_code& ec) {
  return asio::redirect_error(asio::use_awaitable, ec);
}

// A server frame's message id is its first field; 0 when it does not read as one.
int message_id(std::string_view payload) {
  // from_chars leaves id untouched when it fails, so the starting 0 is what a non-numeric field
  // returns.
  int id = 0;
  const auto field = payload.substr(0, payload.find('\0'));
  std::from_chars(field.data(), field.data() + field.size(), id);
  return id;
}

void close_both(tcp::socket& a, tcp::socket& b) {
  std::error_code ignored;
  a.close(ignored);
  b.close(ignored);
}

}  // namespace

ArrivalRelay::ArrivalRelay(tcp::endpoint upstream)
    : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
      upstream_(upstream),
      port_(acceptor_.local_endpoint().port()) {
  // Spawned before the thread starts, because run() returns at once when the context has no work.
  asio::co_spawn(io_, serve(), asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

ArrivalRelay::~ArrivalRelay() {
  // The thread uses the members, so it must be stopped and joined before they are destroyed.
  io_.stop();
  thread_.join();
}

std::optional<ArrivalRelay::Clock::time_point> ArrivalRelay::arrival(std::size_t n) const {
  std::lock_guard lock(mutex_);
  if (n >= arrivals_.size()) return std::nullopt;
  return arrivals_[n];
}

std::optional<ArrivalRelay::Clock::time_point> ArrivalRelay::trade_arrival(std::size_t n) const {
  std::lock_guard lock(mutex_);
  if (n >= trade_arrivals_.size()) return std::nullopt;
  return trade_arrivals_[n];
}

asio::awaitable<void> ArrivalRelay::serve() {
  std::error_code ec;
  auto client = std::make_shared<tcp::socket>(co_await acceptor_.async_accept(with_error(ec)));
  if (ec) co_return;
  auto gateway = std::make_shared<tcp::socket>(io_);
  co_await gateway->async_connect(upstream_, with_error(ec));
  if (ec) {
    close_both(*client, *gateway);
    co_return;
  }
  // Without this, small frames could be held back waiting for an acknowledgement, which would
  // distort the measured latency.
  client->set_option(tcp::no_delay(true));
  gateway->set_option(tcp::no_delay(true));
  // Each pump keeps both sockets alive until it ends.
  asio::co_spawn(
      io_, [this, client, gateway]() { return pump_requests(*client, *gateway); }, asio::detached);
  asio::co_spawn(
      io_, [this, client, gateway]() { return pump_replies(*gateway, *client); }, asio::detached);
}

asio::awaitable<void> ArrivalRelay::pump_requests(tcp::socket& from, tcp::socket& to) {
  std::array<char, 4096> buffer;
  for (;;) {
    std::error_code ec;
    const auto n = co_await from.async_read_some(asio::buffer(buffer), with_error(ec));
    if (ec) break;
    co_await asio::async_write(to, asio::buffer(buffer.data(), n), with_error(ec));
    if (ec) break;
  }
  // Closing both sockets makes the other pump's pending read or write fail, so the two directions
  // end together.
  close_both(from, to);
}

asio::awaitable<void> ArrivalRelay::pump_replies(tcp::socket& from, tcp::socket& to) {
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    std::error_code ec;
    const auto n = co_await from.async_read_some(asio::buffer(buffer), with_error(ec));
    if (ec) break;
    // Noted before the write, so a row's time is already stored when the client can receive it;
    // the other order could let a caller ask for it too early.
    note_rows({buffer.data(), n}, Clock::now());
    co_await asio::async_write(to, asio::buffer(buffer.data(), n), with_error(ec));
    if (ec) break;
  }
  close_both(from, to);
}

// A frame split over two reads is completed by the second and gets that read's time; frames
// completed by the same read share one time.
void ArrivalRelay::note_rows(std::string_view bytes, Clock::time_point now) {
  frames_.feed(bytes);
  for (;;) {
    auto frame = frames_.next();
    // Stops on a framing error as well as when no whole frame is left; the pump forwards the bytes
    // in either case.
    if (!frame || !*frame) return;
    using ibkr::codec::MessageId;
    const int id = message_id(**frame);
    std::lock_guard lock(mutex_);
    // Both depth message kinds go into one list, so an index counts them together in stream order.
    if (id == static_cast<int>(MessageId::market_depth) ||
        id == static_cast<int>(MessageId::market_depth_l2)) {
      arrivals_.push_back(now);
    } else if (id == static_cast<int>(MessageId::tick_by_tick)) {
      trade_arrivals_.push_back(now);
    }
  }
}

}  // namespace quelmir::bench
