/*
 * Relays one client's TCP connection to an upstream gateway and records both directions on the
 * side. start() spawns run(), which connects the upstream, opens the recording file and then
 * spawns forward() twice, once per direction. Each forward() loop reads a chunk, writes it to the
 * other socket and hands it to record(), so both directions feed the same recorder_ and file_. The
 * loops also share closed_: whichever ends first calls close(), which ends the other too. Trouble
 * with the file stops the recording, not the forwarding.
 */
#include "proxy_session.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <cstring>

namespace quelmir::sim {

namespace {

// Awaited operations return their error code as the first tuple element instead of throwing, so a
// lost peer ends a loop through a plain check.
constexpr auto kUseTuple = asio::experimental::as_tuple(asio::use_awaitable);

std::int64_t unix_micros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// write() may take only part of the bytes, so the loop drops what was taken and goes on with the
// rest; an interrupted call is simply repeated. On false, a part of `bytes` may already be in the
// file.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// With path "a.rec", connection 1 gets "a.rec" and connection 2 gets "a.rec.2".
std::string recording_path(const std::string& path, int number) {
  return number == 1 ? path : fmt::format("{}.{}", path, number);
}

// Two clocks on purpose: the recorder gets the wall-clock start, while started_ is on the steady
// clock, so offsets within the recording don't jump when the system time is set.
ProxySession::ProxySession(asio::ip::tcp::socket client, std::string upstream_host,
                           std::string upstream_port, std::string record_path, int number)
    : client_(std::move(client)),
      upstream_(client_.get_executor()),
      upstream_host_(std::move(upstream_host)),
      upstream_port_(std::move(upstream_port)),
      record_path_(std::move(record_path)),
      number_(number),
      started_(std::chrono::steady_clock::now()),
      recorder_(unix_micros()) {}

// The file is closed here and not in close(), since a forward() whose write has just finished may
// still record that chunk after the other direction has closed the session.
ProxySession::~ProxySession() {
  if (file_ >= 0) ::close(file_);
}

void ProxySession::start() {
  asio::co_spawn(client_.get_executor(), run(), asio::detached);
}

asio::awaitable<void> ProxySession::run() {
  // Keeps the session, and with it the sockets, alive across every wait below, even if nobody else
  // holds it.
  const auto self = shared_from_this();
  asio::ip::tcp::resolver resolver(client_.get_executor());
  const auto [resolve_ec, endpoints] =
      co_await resolver.async_resolve(upstream_host_, upstream_port_, kUseTuple);
  asio::error_code ec = resolve_ec;
  if (!ec)
    std::tie(ec, std::ignore) = co_await asio::async_connect(upstream_, endpoints, kUseTuple);
  if (ec) {
    fmt::print(stderr, "conn {} error: cannot reach the upstream gateway {}:{}: {}\n", number_,
               upstream_host_, upstream_port_, ec.message());
    close();
    co_return;
  }
  asio::error_code ignored;
  upstream_.set_option(asio::ip::tcp::no_delay(true), ignored);
  // Opened only once the upstream is connected, so a failed connect leaves an earlier recording at
  // this path untouched; O_TRUNC would empty it.
  file_ = ::open(record_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (file_ < 0) {
    fmt::print(stderr, "conn {} WARN: cannot write {}: {}; forwarding without recording\n", number_,
               record_path_, std::strerror(errno));
  } else {
    fmt::print(stderr, "conn {} recording to {}\n", number_, record_path_);
  }
  asio::co_spawn(client_.get_executor(), forward(client_, upstream_, Direction::from_client),
                 asio::detached);
  asio::co_spawn(client_.get_executor(), forward(upstream_, client_, Direction::from_gateway),
                 asio::detached);
}

asio::awaitable<void> ProxySession::forward(asio::ip::tcp::socket& from, asio::ip::tcp::socket& to,
                                            Direction direction) {
  const auto self = shared_from_this();
  std::array<char, 256 * 1024> buffer;
  while (!closed_) {
    auto [read_ec, n] = co_await from.async_read_some(asio::buffer(buffer), kUseTuple);
    if (read_ec) break;
    // Whatever has arrived meanwhile goes along in the same write: a reader downstream then
    // takes the stream in chunks as large as it would get from the gateway itself.
    asio::error_code more_ec;
    // Only bytes already waiting are taken, so read_some() has no need to block: 1000 bytes read
    // and 5000 waiting go out as one write of 6000. An error here just ends the gathering; what
    // was read so far is still forwarded.
    while (n < buffer.size() && from.available(more_ec) > 0 && !more_ec) {
      n += from.read_some(asio::buffer(buffer.data() + n, buffer.size() - n), more_ec);
    }
    const auto [write_ec, written] =
        co_await asio::async_write(to, asio::buffer(buffer.data(), n), kUseTuple);
    if (write_ec) break;
    // Reached only after a complete write, so a chunk the other side didn't get is not recorded.
    record(direction, {buffer.data(), n});
  }
  // Either side going ends the pair, as a direct connection would.
  close();
}

void ProxySession::record(Direction direction, std::string_view bytes) {
  if (file_ < 0) return;
  const auto now_us = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - started_)
                          .count();
  const auto out = direction == Direction::from_client ? recorder_.from_client(bytes, now_us)
                                                       : recorder_.from_gateway(bytes, now_us);
  // Setting file_ to -1 makes later calls return at the top and keeps the destructor from closing
  // the descriptor a second time.
  if (!out.empty() && !write_all(file_, out)) {
    fmt::print(stderr, "conn {} WARN: writing {} failed: {}; recording stops\n", number_,
               record_path_, std::strerror(errno));
    ::close(file_);
    file_ = -1;
  }
  if (recorder_.failure() && !warned_) {
    warned_ = true;
    fmt::print(stderr, "conn {} WARN: recording stops: {}\n", number_,
               recorder_.failure()->message);
  }
}

// Closing the sockets makes the pending reads and writes of both forward() loops fail, so each
// loop leaves and calls close() again; closed_ turns that second call into a no-op.
void ProxySession::close() {
  if (closed_) return;
  closed_ = true;
  asio::error_code ignored;
  for (auto* socket : {&client_, &upstream_}) {
    socket->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket->close(ignored);
  }
  fmt::print(stderr, "conn {} closed\n", number_);
}

}  // namespace quelmir::sim
