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
#include "quelmir/ibkr/client_errc.hpp"
#include "quelmir/ibkr/codec/handshake.hpp"
#include "quelmir/ibkr/codec/requests.hpp"
#include "quelmir/ibkr/tick_types.hpp"
#include "quote_plan.hpp"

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

// A quote request's items as the client's subscription gives them to its plan, and what the
// plan makes of them.
class QuoteRoute final : public ibkr::detail::Route {
 public:
  explicit QuoteRoute(ibkr::detail::QuotePlan& plan) : plan_(plan) {}

  bool deliver(codec::ServerMessage& message) override {
    if (over) return false;
    if (auto* error = std::get_if<codec::ErrorMessage>(&message)) {
      if (ibkr::is_notice_code(error->code)) return true;
      take(ibkr::BrokerError{ibkr::broker_error_code(error->code), error->text});
      if (!ibkr::ends_request(error->code)) return !over;
      over = true;
      return false;
    }
    std::visit(
        [this](auto& m) {
          if constexpr (std::is_constructible_v<ibkr::QuoteItem, std::decay_t<decltype(m)>>) {
            take(ibkr::QuoteItem{m});
          }
        },
        message);
    return !over;
  }
  void end(const std::optional<Error>& /*why*/) override { over = true; }
  void hand_over() override {}
  bool has_room() const override { return true; }
  runtime::detail::ParkTicket notify_room(
      const std::shared_ptr<runtime::detail::Event>& /*wake*/) const override {
    return {};
  }

  // The numbers of one tick type, in order.
  std::vector<double> numbers(std::int32_t tick_type) const {
    std::vector<double> values;
    for (const auto& tick : ticks) {
      const auto* number = std::get_if<QuoteNumber>(&tick);
      if (number && number->tick_type == tick_type) values.push_back(number->value);
    }
    return values;
  }
  // The RT_VOLUME texts.
  std::size_t rt_volumes() const {
    return static_cast<std::size_t>(std::count_if(ticks.begin(), ticks.end(), [](const auto& t) {
      const auto* text = std::get_if<QuoteText>(&t);
      return text && text->tick_type == tick_type::rt_volume;
    }));
  }
  template <class Kind>
  std::size_t count() const {
    return static_cast<std::size_t>(std::count_if(
        ticks.begin(), ticks.end(), [](const auto& t) { return std::holds_alternative<Kind>(t); }));
  }

  std::vector<QuoteTick> ticks;
  std::optional<std::int32_t> ask_again;
  bool over = false;

 private:
  void take(const ibkr::QuoteItem& item) {
    auto step = plan_.on_item(item);
    ticks.insert(ticks.end(), step.ticks.begin(), step.ticks.end());
    if (step.ask_again) ask_again = step.ask_again;
    over = over || step.over || step.ask_again.has_value();
  }

  ibkr::detail::QuotePlan& plan_;
};

// A client connected to a simulated gateway whose market is the server's, stepped on the
// shared clock as the server's ticker would.
class Link {
 public:
  Link(SimOptions sim, ibkr::ClientOptions client)
      : sim_(std::move(sim)),
        markets_(sim_.seed, sim_.venues_per_price, sim_.rate, sim_.halt),
        tick_pacer_(tick_by_tick_spacing(sim_)),
        gateway_(sim_, 1, markets_, tick_pacer_) {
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

  // A quote request as the client's quote subscription makes it, with the plan's data type.
  std::shared_ptr<QuoteRoute> quote(std::int32_t req_id, ibkr::detail::QuotePlan& plan) {
    auto route = std::make_shared<QuoteRoute>(plan);
    client_->open_request(req_id, route,
                          ibkr::detail::encode_quote_request(req_id, codec::stock_contract("AAPL"),
                                                             tick_type::kQuoteGenericTicks,
                                                             plan.market_data_type(), kVersion));
    return route;
  }
  // Lets a request go as the subscription does: its cancel goes out.
  void cancel_quote(std::int32_t req_id) {
    client_->end_request(req_id, codec::encode_request(codec::CancelMktData{req_id}, kVersion));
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
  // Each list of venues the client handed on, in order.
  const std::vector<ibkr::MarketVenues>& venues() const { return venues_; }

 private:
  void exchange() {
    for (bool moved = true; moved;) {
      const auto down = gateway_.take_write();
      if (!down.empty()) client_->on_read(down, now_.steady);
      auto actions = client_->take_actions();
      if (actions.venues) venues_.push_back(std::move(*actions.venues));
      const auto up = std::move(actions.write);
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
  ibkr::TickByTickPacer tick_pacer_;
  GatewayCore gateway_;
  std::optional<ibkr::detail::ClientCore> client_;
  std::vector<std::string> log_;
  std::vector<ibkr::MarketVenues> venues_;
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

TEST(LinkInMemory, ALiveQuoteLineBringsTheDaysFigures) {
  SimOptions sim;
  sim.rate = 20;
  Link link(sim, {});
  ibkr::detail::QuotePlan plan;
  auto route = link.quote(1, plan);
  link.run_for(5s);
  EXPECT_FALSE(route->over);
  EXPECT_EQ(link.logged("recv REQ_MARKET_DATA_TYPE"), 1u);
  for (const auto type : {4, 5, 6, 7, 8, 9, 14}) {
    SCOPED_TRACE(type);
    EXPECT_FALSE(route->numbers(type).empty());
  }
  EXPECT_EQ(route->numbers(49), std::vector<double>{0});
  EXPECT_GT(route->rt_volumes(), 0u);
  EXPECT_EQ(route->count<QuoteDelayed>() + route->count<QuoteRefused>(), 0u);
  EXPECT_TRUE(route->numbers(68).empty());
}

// An account without live top of book: told so (10089), the plan asks again for delayed
// figures, which come as the delayed tick types after the gateway's own word (10167).
TEST(LinkInMemory, LiveQuotesRefusedAreAskedForDelayed) {
  SimOptions sim;
  sim.rate = 20;
  sim.quote_permission = QuotePermission::delayed;
  Link link(sim, {});
  ibkr::detail::QuotePlan plan;
  auto live = link.quote(1, plan);
  link.run_for(1s);
  ASSERT_EQ(live->ask_again, ibkr::detail::kDelayedData);
  EXPECT_EQ(live->count<QuoteDelayed>(), 1u);
  EXPECT_TRUE(live->numbers(4).empty());
  link.cancel_quote(1);

  auto delayed = link.quote(2, plan);
  link.run_for(5s);
  EXPECT_FALSE(delayed->over);
  EXPECT_EQ(link.logged("recv REQ_MARKET_DATA_TYPE"), 2u);
  EXPECT_EQ(delayed->count<QuoteDelayed>(), 1u);
  EXPECT_FALSE(delayed->numbers(68).empty());
  EXPECT_FALSE(delayed->numbers(75).empty());
  EXPECT_TRUE(delayed->numbers(4).empty());
  EXPECT_EQ(delayed->rt_volumes(), 0u);  // not in delayed data
}

TEST(LinkInMemory, AnAccountWithoutQuotesEndsTheLineWithTheGatewaysReason) {
  SimOptions sim;
  sim.quote_permission = QuotePermission::none;
  Link link(sim, {});
  ibkr::detail::QuotePlan plan;
  auto live = link.quote(1, plan);
  link.run_for(1s);
  ASSERT_EQ(live->ask_again, ibkr::detail::kDelayedData);
  link.cancel_quote(1);
  auto delayed = link.quote(2, plan);
  link.run_for(2s);
  EXPECT_TRUE(delayed->over);
  EXPECT_EQ(delayed->ask_again, std::nullopt);
  ASSERT_EQ(delayed->count<QuoteRefused>(), 1u);
  EXPECT_TRUE(std::holds_alternative<QuoteRefused>(delayed->ticks.back()));
  EXPECT_FALSE(link.client().ended());
}

TEST(LinkInMemory, AHaltIsToldOnTheQuoteLineAndLifted) {
  SimOptions sim;
  sim.rate = 20;
  sim.halt = HaltPlan{5s, 10s, HaltKind::volatility};
  Link link(sim, {});
  ibkr::detail::QuotePlan plan;
  auto route = link.quote(1, plan);
  link.run_for(30s);
  EXPECT_EQ(route->numbers(49), (std::vector<double>{0, 2, 0}));
}

// The venues come with each depth request; the client hands the list on when it changes.
TEST(LinkInMemory, TheVenuesListIsHandedOnOnce) {
  SimOptions sim;
  sim.rate = 20;
  sim.missing_depth_venues = {"ARCA", "NYSENAT"};
  Link link(sim, {});
  link.depth(1, 10);
  link.run_for(1s);
  link.depth(2, 20);
  link.run_for(1s);
  ASSERT_EQ(link.venues().size(), 1u);
  const auto& need = link.venues().front().need_permissions;
  EXPECT_NE(std::find(need.begin(), need.end(), "ARCA"), need.end());
  EXPECT_NE(std::find(need.begin(), need.end(), "NYSENAT"), need.end());
  EXPECT_FALSE(link.venues().front().depth.empty());
}

}  // namespace
}  // namespace quelmir::sim
