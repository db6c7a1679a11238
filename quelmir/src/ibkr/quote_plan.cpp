/*
 * Decides what each item of a quote request means for the quote line. Broker errors are sorted
 * into reactions, other messages are turned into ticks, and on_item() combines both into a Step
 * for the subscription task. The one piece of state is the market data type, which can go from
 * live to delayed but not back, and which decides whether a refusal of live figures leads to
 * another request or ends the line.
 */
#include "quote_plan.hpp"

#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

#include "quelmir/ibkr/broker_codes.hpp"
#include "quelmir/ibkr/client_errc.hpp"
#include "quelmir/ibkr/codec/requests.hpp"
#include "quelmir/ibkr/codec/unset_size.hpp"
#include "quelmir/ibkr/tick_types.hpp"

namespace quelmir::ibkr::detail {

namespace {

// Zero is a real size and passes.
bool has_size(double size) {
  return !std::isnan(size) && !codec::is_unset_size(size);
}

}  // namespace

QuoteErrorReaction quote_error_reaction(const BrokerError& error, bool delayed_asked) {
  // The category is checked before the number, because the same value in another category is a
  // different error.
  if (!error.code || error.code.category() != broker_category()) {
    return QuoteErrorReaction::log_only;
  }
  switch (error.code.value()) {
    case broker_code::live_quotes_need_subscription:
    case broker_code::no_market_data_permission:
      // Asking for delayed data happens once: a second refusal, with delayed data already
      // requested, ends the line instead of asking forever.
      return delayed_asked ? QuoteErrorReaction::refused : QuoteErrorReaction::ask_delayed;
    case broker_code::delayed_quotes_follow:
      return QuoteErrorReaction::delayed_follow;
    case broker_code::delayed_quotes_not_enabled:
      return QuoteErrorReaction::refused;
    default:
      return ends_request(error.code.value()) ? QuoteErrorReaction::refused
                                              : QuoteErrorReaction::log_only;
  }
}

std::vector<QuoteTick> quote_ticks(const QuoteItem& item) {
  return std::visit(
      [](const auto& m) -> std::vector<QuoteTick> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, codec::TickPrice>) {
          std::vector<QuoteTick> out{QuoteNumber{m.tick_type, m.price}};
          // A last price of 101.5 with size 200 gives two ticks, price first, then size under the
          // matching live or delayed type. Sizes on other price ticks, such as bid or ask, are
          // dropped here.
          if (has_size(m.size) && m.tick_type == tick_type::last) {
            out.emplace_back(QuoteNumber{tick_type::last_size, m.size});
          } else if (has_size(m.size) && m.tick_type == tick_type::delayed_last) {
            out.emplace_back(QuoteNumber{tick_type::delayed_last_size, m.size});
          }
          return out;
        } else if constexpr (std::is_same_v<M, codec::TickSize>) {
          if (!has_size(m.size)) return {};
          return {QuoteNumber{m.tick_type, m.size}};
        } else if constexpr (std::is_same_v<M, codec::TickGeneric>) {
          return {QuoteNumber{m.tick_type, m.value}};
        } else if constexpr (std::is_same_v<M, codec::TickString>) {
          return {QuoteText{m.tick_type, m.value}};
        } else if constexpr (std::is_same_v<M, codec::MarketDataType>) {
          return {QuoteDataKind{m.market_data_type}};
        } else {
          // Notices, errors and the stream's end land here, and so would a new message type added
          // to QuoteItem, without a compile error.
          return {};
        }
      },
      item);
}

std::string encode_quote_request(std::int32_t req_id, codec::Contract contract,
                                 std::string generic_ticks, std::int32_t market_data_type,
                                 int server_version) {
  // Without the first message, the gateway would answer the second with whatever type the
  // connection was last set to.
  return codec::encode_request(codec::ReqMarketDataType{market_data_type}, server_version) +
         codec::encode_request(codec::ReqMktData{req_id, std::move(contract),
                                                 std::move(generic_ticks), false, false, ""},
                               server_version);
}

QuotePlan::Step QuotePlan::on_item(const QuoteItem& item) {
  Step step;
  // The end adds no tick of its own; the line just stops.
  if (std::holds_alternative<StreamEnd>(item)) {
    step.over = true;
    return step;
  }
  const auto* error = std::get_if<BrokerError>(&item);
  if (!error) {
    step.ticks = quote_ticks(item);
    return step;
  }
  switch (quote_error_reaction(*error, market_data_type_ == kDelayedData)) {
    case QuoteErrorReaction::log_only:
      break;
    case QuoteErrorReaction::ask_delayed:
      step.ticks.emplace_back(QuoteDelayed{error->text});
      // Stored as well as returned, so that market_data_type() gives the next request the same
      // type and a later refusal counts as final.
      market_data_type_ = kDelayedData;
      step.ask_again = market_data_type_;
      break;
    case QuoteErrorReaction::delayed_follow:
      // The stored type stays live and nothing is asked again, since this request goes on; after a
      // data loss, live figures are requested once more.
      step.ticks.emplace_back(QuoteDelayed{error->text});
      break;
    case QuoteErrorReaction::refused:
      step.ticks.emplace_back(QuoteRefused{error->text});
      step.over = true;
      break;
  }
  return step;
}

QuotePlan::Step QuotePlan::on_data_lost() const {
  Step step;
  // After a switch to delayed data this is 3, so the loss does not bring back a request for live
  // figures.
  step.ask_again = market_data_type_;
  return step;
}

}  // namespace quelmir::ibkr::detail
