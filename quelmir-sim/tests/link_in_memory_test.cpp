// The client's core and the gateway's joined in memory, on a clock that moves only when
// nothing else is due: what a link does over minutes runs in microseconds, with no process, no
// socket and no sleep.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_core.hpp"
#include "gateway_core.hpp"
#include "quelmir/ibkr/codec/handshake.hpp"
#include "quelmir/ibkr/codec/requests.hpp"

namespace quelmir::sim {
namespace {

namespace codec = ibkr::codec;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kVersion = 200;

// One request's messages as its consumer would count them.
class CountingRoute final : public ibkr::detail::Route {
 public:
  bool deliver(codec::ServerMessage& message) override {
    if (std::holds_alternative<codec::MarketDepthL2>(message)) ++rows;
    return true;
  }
  void end(const std::optional<Error>& why) override { ended = why ? why->message : "(closed)"; }
  void hand_over() override {}
  bool has_room() const override { return true; }
  runtime::detail::ParkTicket notify_room(
      const std::shared_ptr<runtime::detail::Event>& /*wake*/) const override {
    return {};
  }

  std::size_t rows = 0;
  std::optional<std::string> ended;
};

// A client connected to a simulated gateway whose market is the server's, stepped on the
// shared clock as the server's ticker would.
class Link {
 public:
  Link(SimOptions sim, ibkr::ClientOptions client)
      : sim_(std::move(sim)),
        markets_(sim_.seed, sim_.venues_per_price, sim_.rate),
        gateway_(sim_, 1, markets_) {
    markets_.listen([this](const std::string& symbol, const Market& market, const Step& step) {
      gateway_.on_market(symbol, market, step, now_);
    });
    gateway_.start(now_);
    // The handshake, as the client's own performs it before its core takes over.
    gateway_.on_read(codec::encode_client_hello({kVersion, kVersion, ""}), now_);
    codec::FrameReader frames;
    frames.feed(gateway_.take_write());
    EXPECT_TRUE(frames.next().value().has_value()) << "the server's hello";
    gateway_.on_read(codec::encode_request(codec::StartApi{0, ""}, kVersion), now_);
    client_.emplace(kVersion, client, std::move(frames), now_.steady);
  }

  std::shared_ptr<CountingRoute> depth(std::int32_t req_id, int rows) {
    auto route = std::make_shared<CountingRoute>();
    client_->open_request(
        req_id, route,
        codec::encode_request(
            codec::ReqMktDepth{req_id, codec::stock_contract("AAPL"), rows, true, ""}, kVersion));
    return route;
  }

  // Carries bytes both ways and moves the clock from one due time to the next, up to `span`
  // from now or until the client's connection ends.
  void run_for(Clock::duration span) {
    const auto until = now_.steady + span;
    for (;;) {
      exchange();
      if (client_->ended()) return;
      const auto due = std::min({client_->next_wake(), gateway_.next_wake(),
                                 markets_.next_due().value_or(Clock::time_point::max())});
      if (due > until) break;
      advance_to(due);
      markets_.advance(now_.steady);
      gateway_.on_timer(now_);
      client_->on_timer(now_.steady);
    }
    advance_to(until);
  }

  // Every line the gateway logged that starts with `start`.
  std::size_t logged(std::string_view start) const {
    return static_cast<std::size_t>(std::count_if(
        log_.begin(), log_.end(), [&](const auto& line) { return line.starts_with(start); }));
  }
  const ibkr::detail::ClientCore& client() const { return *client_; }

 private:
  void exchange() {
    for (bool moved = true; moved;) {
      const auto down = gateway_.take_write();
      if (!down.empty()) client_->on_read(down, now_.steady);
      const auto up = client_->take_actions().write;
      if (!up.empty()) {
        gateway_.on_read(up, now_);
        client_->on_written(now_.steady);
      }
      for (auto& line : gateway_.take_actions().lines) log_.push_back(std::move(line.text));
      moved = !down.empty() || !up.empty();
    }
  }
  void advance_to(Clock::time_point when) {
    if (when <= now_.steady) return;
    now_.wall +=
        std::chrono::duration_cast<std::chrono::system_clock::duration>(when - now_.steady);
    now_.steady = when;
  }

  SimOptions sim_;
  GatewayTime now_{Clock::time_point(1000s), std::chrono::system_clock::time_point(1'700'000'000s)};
  MarketHub markets_;
  GatewayCore gateway_;
  std::optional<ibkr::detail::ClientCore> client_;
  std::vector<std::string> log_;
};

ibkr::ClientOptions watch(Clock::duration idle_before_probe, Clock::duration answer_within) {
  ibkr::ClientOptions options;
  options.link_watch = ibkr::LinkWatch::Options{idle_before_probe, answer_within};
  return options;
}

TEST(LinkInMemory, AGatewayThatStopsAnsweringIsGivenUp) {
  SimOptions sim;
  sim.rate = 50;
  sim.scenario = parse_scenario("after 5 depth silence\n").value();
  Link link(sim, watch(500ms, 5s));
  auto route = link.depth(1, 10);
  link.run_for(60s);
  EXPECT_GE(route->rows, 5u);
  EXPECT_EQ(link.logged("recv REQ_CURRENT_TIME"), 1u);
  ASSERT_TRUE(route->ended.has_value());
  EXPECT_NE(route->ended->find("the link is dead"), std::string::npos) << *route->ended;
  EXPECT_TRUE(link.client().ended());
}

TEST(LinkInMemory, AQuietHealthyGatewayKeepsTheFeed) {
  SimOptions sim;
  sim.rate = 0;
  sim.depth_messages = 2;
  Link link(sim, watch(500ms, 5s));
  auto route = link.depth(1, 10);
  link.run_for(10min);
  EXPECT_EQ(route->rows, 2u);
  // A probe for every half second of quiet and its answer, all along.
  EXPECT_GE(link.logged("recv REQ_CURRENT_TIME"), 1000u);
  EXPECT_FALSE(route->ended.has_value());
  EXPECT_FALSE(link.client().ended());
}

}  // namespace
}  // namespace quelmir::sim
