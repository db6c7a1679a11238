/*
 * Connects a ReplayPlayer to one client socket. read_loop() cuts the incoming bytes into frames
 * and feeds them to the player; pump() writes out what the player has due and otherwise sleeps on
 * wake_ until the next frame's time. Both loops share player_ and closed_ without a lock, so the
 * socket's executor must not run them in parallel.
 */
#include "replay_session.hpp"

#include <fmt/format.h>

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "quelmir/ibkr/codec/framing.hpp"

namespace quelmir::sim {

namespace {

constexpr auto kUseTuple = asio::experimental::as_tuple(asio::use_awaitable);
// As the simulator's own pump: big enough for throughput, small enough to answer requests soon.
constexpr std::size_t kBatchBytes = 256 * 1024;

}  // namespace

ReplaySession::ReplaySession(asio::ip::tcp::socket socket, const RecordingIndex& index,
                             double speed, int number)
    : socket_(std::move(socket)),
      wake_(socket_.get_executor()),
      player_(index, speed),
      number_(number) {}

void ReplaySession::start() {
  asio::co_spawn(socket_.get_executor(), read_loop(), asio::detached);
  asio::co_spawn(socket_.get_executor(), pump(), asio::detached);
}

asio::awaitable<void> ReplaySession::read_loop() {
  const auto self = shared_from_this();
  ibkr::codec::FrameReader reader(ibkr::codec::FrameReader::Role::server);
  std::array<char, 64 * 1024> buffer;
  while (!closed_) {
    const auto [ec, n] = co_await socket_.async_read_some(asio::buffer(buffer), kUseTuple);
    if (ec) break;
    reader.feed({buffer.data(), n});
    for (;;) {
      auto frame = reader.next();
      // next() has three outcomes: an error, a frame, or an empty optional, meaning that more
      // bytes are needed.
      if (frame && !*frame) break;
      const auto handled = frame ? player_.on_client_frame(**frame, ReplayPlayer::Clock::now())
                                 : Result<void>(frame.error());
      if (!handled) {
        fmt::print(stderr, "conn {} error: {}\n", number_, handled.error().message);
        close();
        co_return;
      }
    }
    // The requests just handled may have produced output or something due earlier than pump() is
    // waiting for, so it has to look again.
    wake_.cancel();
  }
  close();
}

asio::awaitable<void> ReplaySession::pump() {
  const auto self = shared_from_this();
  while (!closed_) {
    player_.play_due(ReplayPlayer::Clock::now(), kBatchBytes);
    // The batch stays unchanged in writing_ until the write ends, while read_loop() may already
    // add new output to the player.
    writing_ = player_.take_output();
    if (writing_.empty()) {
      // With nothing left to play this is the maximum time point, so only a cancel ends the wait.
      wake_.expires_at(player_.next_due());
      co_await wake_.async_wait(kUseTuple);
      continue;
    }
    const auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(writing_), kUseTuple);
    if (ec) break;
  }
  close();
}

void ReplaySession::close() {
  if (closed_) return;
  closed_ = true;
  asio::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  // Wakes a sleeping pump(), which then sees closed_ and ends, letting go of its hold on the
  // session.
  wake_.cancel();
  fmt::print(stderr, "conn {} closed\n", number_);
}

}  // namespace quelmir::sim
