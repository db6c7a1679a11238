/*
 * Turns a typed symbol into an instrument with its company details. The name is parsed first: a
 * future is asked for at one exchange after another until one answers with records, and any other
 * name is taken as a stock. The exchange loop reaches the broker only through the `ask` callback,
 * which resolve_instrument() binds to the client.
 */
#include "quelmir/ibkr/instrument_lookup.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <utility>
#include <variant>

#include "quelmir/ibkr/client_errc.hpp"
#include "quelmir/ibkr/front_month.hpp"
#include "quelmir/log/logging.hpp"
#include "quelmir/log/outside_text.hpp"

namespace quelmir::ibkr {

namespace {

// Where the broker lists US futures. It knows a root at one of them and answers 200 at the
// others; "GLOBEX" it refuses altogether.
constexpr std::array<std::string_view, 4> kFutureExchanges = {"CME", "CBOT", "NYMEX", "COMEX"};

// Root, month and local symbol go in as parsed, so the queries for one name differ only in their
// exchange.
codec::Contract future_query(const FutureName& name, std::string_view exchange) {
  codec::Contract contract;
  contract.symbol = name.root;
  contract.sec_type = "FUT";
  contract.last_trade_date_or_contract_month = name.month;
  contract.exchange = std::string(exchange);
  contract.currency = "USD";
  contract.local_symbol = name.local_symbol;
  return contract;
}

Error no_future(std::string_view typed) {
  return Error{fmt::format("No future named {}", typed), ClientErrc::no_such_instrument};
}

}  // namespace

asio::awaitable<Result<ResolvedInstrument>> resolve_future(ContractDetailsAsk ask, FutureName name,
                                                           std::string typed,
                                                           std::chrono::year_month_day today) {
  auto& log = log::ibkr();
  for (const auto exchange : kFutureExchanges) {
    // Built anew on each pass, because `ask` takes the query by move.
    codec::Contract query = future_query(name, exchange);
    auto answer = co_await ask(std::move(query));
    if (!answer) {
      // Only the broker's own word says the exchange does not list it; anything else (a lost
      // connection, no answer in time) leaves the question open.
      if (answer.error().code.category() != broker_category()) co_return answer.error();
      log.info("{} at {}: {}", typed, exchange, log::outside_text(answer.error().message));
      continue;
    }
    // An empty answer counts like a refusal: the next exchange is asked.
    if (answer->empty()) {
      log.info("{} at {}: no contracts", typed, exchange);
      continue;
    }
    // The pick is an index into the answer, not a record. Once an exchange has answered with
    // records the search ends here either way: with no month left to trade the name fails, and the
    // remaining exchanges are not asked.
    const auto picked = pick_front_month(*answer, name.root, today);
    if (!picked) {
      log.warn("{} at {}: none of the {} record(s) answered is a month that trades today or later",
               typed, exchange, answer->size());
      co_return no_future(typed);
    }
    const auto& record = (*answer)[*picked];
    log.info("{} is {} at {} (last trade {}, {} month(s) answered)", typed,
             log::outside_text(record.local_symbol), exchange,
             log::outside_text(record.last_trade_date_or_contract_month), answer->size());
    CompanyInfo company{record.long_name, record.industry, record.category, record.time_zone_id,
                        record.min_tick};
    co_return ResolvedInstrument{future_instrument(record), std::move(company)};
  }
  log.warn("{}: no exchange lists such a future", typed);
  co_return no_future(typed);
}

asio::awaitable<Result<ResolvedInstrument>> resolve_instrument(std::shared_ptr<Client> client,
                                                               std::string symbol,
                                                               std::chrono::year_month_day today) {
  auto name = parse_instrument_name(symbol);
  // The parser's message is kept, but its code is replaced, so a name that cannot be parsed and a
  // future nobody lists both carry no_such_instrument.
  if (!name) co_return Error{name.error().message, ClientErrc::no_such_instrument};
  if (auto* future = std::get_if<FutureName>(&*name)) {
    // The callback holds its own share of the client, which keeps the client alive while
    // resolve_future() is suspended.
    ContractDetailsAsk ask = [client](codec::Contract contract) {
      return client->contract_details(std::move(contract));
    };
    co_return co_await resolve_future(std::move(ask), std::move(*future), std::move(symbol), today);
  }
  // The lookup finishes before `symbol` is moved from on the next line; the two steps cannot be
  // merged or swapped.
  auto company = co_await fetch_company_info(client, symbol);
  co_return ResolvedInstrument{stock_instrument(std::move(symbol)), std::move(company)};
}

// The date is UTC, not the exchange's: at 20:00 in Chicago on 14 June it is already 01:00 on 15
// June here.
std::chrono::year_month_day utc_today() {
  return std::chrono::year_month_day{
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
}

}  // namespace quelmir::ibkr
