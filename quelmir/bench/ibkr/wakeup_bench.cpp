// Scheduler handlers the client runs per 1,000 depth rows, from its socket to the depth queue's
// consumer, at a fixed number of rows per read. A gateway on a thread of its own writes each
// batch in one write and only after the consumer has taken the batch before, so every read of
// the client brings exactly one batch. The client runs on one io_context driven by run_one(),
// which says how many handlers ran. Not part of `make test`.
//
//   quelmir-wakeup-bench [--rows-per-read 1,10,50] [--rows 1000]

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "quelmir/ibkr/codec/framing.hpp"
#include "quelmir/ibkr/codec/handshake.hpp"
#include "quelmir/ibkr/codec/messages.hpp"
#include "quelmir/ibkr/codec/requests.hpp"
#include "quelmir/ibkr/connect.hpp"
#include "quelmir/ibkr/depth_feed.hpp"

namespace {

namespace codec = quelmir::ibkr::codec;
using asio::ip::tcp;

constexpr int kVersion = codec::kMaxServerVersion;

// Lets the gateway write its next batch once the consumer has taken `taken` rows.
class Pace {
 public:
  void took(std::size_t rows) {
    {
      std::lock_guard lock(mutex_);
      taken_ = rows;
    }
    changed_.notify_one();
  }
  void wait_for(std::size_t rows) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return taken_ >= rows; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t taken_ = 0;
};

// The next whole frame from a blocking socket.
std::string read_frame(tcp::socket& socket, codec::FrameReader& frames) {
  for (;;) {
    auto frame = frames.next();
    if (!frame) throw std::runtime_error(frame.error().message);
    if (*frame) return std::string(**frame);
    char buffer[4096];
    const auto n = socket.read_some(asio::buffer(buffer));
    frames.feed({buffer, n});
  }
}

void run_gateway(tcp::acceptor& acceptor, std::size_t batches, std::size_t rows_per_read,
                 Pace& pace) {
  tcp::socket socket = acceptor.accept();
  socket.set_option(tcp::no_delay(true));
  codec::FrameReader frames(codec::FrameReader::Role::server);
  read_frame(socket, frames);  // the client's version range
  asio::write(socket,
              asio::buffer(codec::encode_server_hello({kVersion, "20261218 10:00:00 UTC"})));
  read_frame(socket, frames);  // START_API
  asio::write(socket, asio::buffer(
                          codec::encode_server_message(codec::NextValidId{1}, kVersion) +
                          codec::encode_server_message(codec::ManagedAccounts{{"DU1"}}, kVersion)));
  std::int32_t req_id = -1;
  while (req_id < 0) {
    auto request = codec::decode_client_request(read_frame(socket, frames), kVersion);
    if (!request) continue;
    if (auto* depth = std::get_if<codec::ReqMktDepth>(&*request)) req_id = depth->req_id;
  }
  std::string batch;
  for (std::size_t b = 0; b < batches; ++b) {
    batch.clear();
    for (std::size_t r = 0; r < rows_per_read; ++r) {
      batch += codec::encode_server_message(
          codec::MarketDepthL2{req_id, 0, "NSDQ", 1, 1, 100.0 + static_cast<double>(r), 100, true},
          kVersion);
    }
    asio::write(socket, asio::buffer(batch));
    pace.wait_for((b + 1) * rows_per_read);
  }
  pace.wait_for(batches * rows_per_read);
}

struct Figure {
  std::size_t handlers = 0;
  std::size_t rows = 0;
};

Figure measure(std::size_t rows_per_read, std::size_t rows) {
  const std::size_t warm_up = 10 * rows_per_read;
  const std::size_t batches = (warm_up + rows) / rows_per_read;
  asio::io_context context(1);
  tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  Pace pace;
  std::thread gateway([&] { run_gateway(acceptor, batches, rows_per_read, pace); });

  std::atomic<std::size_t> taken{0};
  std::atomic<bool> done{false};
  const quelmir::ibkr::GatewayTarget target{"127.0.0.1", acceptor.local_endpoint().port(), 1};
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        auto client = co_await quelmir::ibkr::connect(context.get_executor(), target);
        if (!client) throw std::runtime_error(client.error().message);
        // Named: GCC 12 destroys aggregate temporaries beside co_await twice.
        quelmir::ibkr::Instrument stock = quelmir::ibkr::stock_instrument("AAPL");
        auto depth = co_await quelmir::ibkr::subscribe_depth(*client, std::move(stock), 10);
        // Like the forwarding task: every row that is ready, in one take.
        std::vector<quelmir::DepthUpdate> ready;
        while (ready.size() < batches * rows_per_read) {
          if (!co_await depth.receive_all(ready)) break;
          taken = ready.size();
          pace.took(ready.size());
        }
        done = true;
      },
      asio::detached);

  Figure figure;
  while (!done) {
    const auto ran = context.run_one();
    if (ran == 0) break;
    const auto n = taken.load();
    if (n >= warm_up && n < warm_up + rows) figure.handlers += ran;
  }
  figure.rows = rows;
  gateway.join();
  return figure;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Scheduler handlers per 1,000 depth rows at a fixed number of rows per read"};
  std::vector<std::size_t> rows_per_read{1, 10, 50};
  std::size_t rows = 1000;
  app.add_option("--rows-per-read", rows_per_read, "Rows in each of the gateway's writes")
      ->delimiter(',');
  app.add_option("--rows", rows, "Rows counted, after ten reads left out");
  CLI11_PARSE(app, argc, argv);

  std::printf("%13s %10s %18s\n", "rows/read", "rows", "handlers/1000 rows");
  for (const auto per_read : rows_per_read) {
    const auto figure = measure(per_read, rows);
    std::printf("%13zu %10zu %18.0f\n", per_read, figure.rows,
                static_cast<double>(figure.handlers) * 1000.0 / static_cast<double>(figure.rows));
  }
  return 0;
}
