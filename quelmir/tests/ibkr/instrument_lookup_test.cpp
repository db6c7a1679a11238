// The lookup as a transcript: each contract-details request it makes, and the gateway's scripted
// answer to it, per exchange.
#include "quelmir/ibkr/instrument_lookup.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "quelmir/ibkr/client_errc.hpp"
#include "quelmir/log/capture.hpp"
#include "quelmir/runtime/runtime.hpp"
#include "quelmir/runtime/testing.hpp"

namespace quelmir::ibkr {
namespace {

using namespace std::chrono;
using Answer = Result<std::vector<codec::ContractDetails>>;

// A fixed date passed in as today, so no result depends on the clock. The months in kEsMonths and
// kClMonths all end after it, and the 20261218 record in the expired test ends before it.
constexpr year_month_day kToday = 2027y / January / 4d;

// Builds one futures record from the few values the tests vary. The last trade date fills both
// date fields, and the symbol doubles as market name and trading class.
codec::ContractDetails record(std::string symbol, std::string local_symbol, std::string last_trade,
                              std::string exchange, double min_tick, std::string multiplier,
                              std::string long_name) {
  codec::ContractDetails details;
  // The id is derived from the local symbol, so it must be taken before local_symbol is moved from
  // below. The remainder keeps it within 32 bits. Its value depends on the standard library, so
  // compare it through the record, not with a literal.
  details.con_id = static_cast<std::int32_t>(std::hash<std::string>{}(local_symbol) % 1000000);
  details.symbol = symbol;
  details.sec_type = "FUT";
  details.last_trade_date_or_contract_month = last_trade;
  details.last_trade_date = last_trade;
  details.exchange = std::move(exchange);
  details.currency = "USD";
  details.local_symbol = std::move(local_symbol);
  details.market_name = symbol;
  details.trading_class = symbol;
  details.min_tick = min_tick;
  details.multiplier = std::move(multiplier);
  details.long_name = std::move(long_name);
  // The first six digits of the date, so "20270319" gives "202703".
  details.contract_month = last_trade.substr(0, 6);
  details.time_zone_id = "US/Central";
  return details;
}

// June stands before March on purpose for these tests: the front month, ESH7 at index 1, has to be
// found by its date, and taking the first record would give ESM7.
const std::vector<codec::ContractDetails> kEsMonths = {
    record("ES", "ESM7", "20270618", "CME", 0.25, "50", "E-mini S&P 500"),
    record("ES", "ESH7", "20270319", "CME", 0.25, "50", "E-mini S&P 500"),
    record("ES", "ESU7", "20270917", "CME", 0.25, "50", "E-mini S&P 500"),
    record("ES", "ESZ7", "20271217", "CME", 0.25, "50", "E-mini S&P 500"),
};
const std::vector<codec::ContractDetails> kClMonths = {
    record("CL", "CLG7", "20270120", "NYMEX", 0.01, "1000", "Light Sweet Crude Oil"),
    record("CL", "CLH7", "20270220", "NYMEX", 0.01, "1000", "Light Sweet Crude Oil"),
};

// The refusal that sends the lookup on to the next exchange. The errors in
// ALostConnectionEndsTheLookupWithItsOwnError stop it instead.
Error not_listed() {
  return Error{"error 200: No security definition has been found for the request.",
               broker_error_code(200)};
}

// The gateway's side: what it answers at each exchange, and every request it heard.
struct ScriptedGateway {
  // Keyed by exchange. An Answer holds either records, possibly none, or an error; an exchange
  // without an entry answers not_listed().
  std::map<std::string, Answer> answers;
  // In the order heard, and kept across several lookups in one test unless cleared.
  std::vector<codec::Contract> asked;
};

// The contract is taken by value because an awaitable starts only when awaited, after the calling
// lambda's own argument is gone. The gateway is a bare pointer and must outlive the coroutine. The
// request is noted before the answer is looked up, so refused ones count too.
asio::awaitable<Answer> answer_from(ScriptedGateway* gateway, codec::Contract contract) {
  gateway->asked.push_back(contract);
  const auto found = gateway->answers.find(contract.exchange);
  if (found == gateway->answers.end()) co_return not_listed();
  co_return found->second;
}

// The request a test expects to find in asked. A test sets the month or the local symbol, or
// neither, never both.
codec::Contract query(std::string root, std::string exchange, std::string month = "",
                      std::string local_symbol = "") {
  codec::Contract contract;
  contract.symbol = std::move(root);
  contract.sec_type = "FUT";
  contract.last_trade_date_or_contract_month = std::move(month);
  contract.exchange = std::move(exchange);
  contract.currency = "USD";
  contract.local_symbol = std::move(local_symbol);
  return contract;
}

class InstrumentLookup : public ::testing::Test {
 protected:
  // Runs a whole lookup and waits for its result. The typed text must parse as a future's name,
  // since std::get throws for another kind. It is also handed on as typed, which is how "/ES"
  // comes to stand in the log lines and errors.
  Result<ResolvedInstrument> resolve(const std::string& typed) {
    auto name = parse_instrument_name(typed);
    EXPECT_TRUE(name);
    ContractDetailsAsk ask = [this](codec::Contract contract) {
      return answer_from(&gateway_, std::move(contract));
    };
    return runtime::testing::block_on(
        runtime_.executor(),
        resolve_future(std::move(ask), std::get<FutureName>(*name), typed, kToday));
  }

  // Declared before runtime_ and so destroyed after it: a coroutine still held by the runtime
  // never outlives the gateway it points to.
  ScriptedGateway gateway_;
  runtime::Runtime runtime_{1};
  log::LogCapture log_;
};

TEST_F(InstrumentLookup, TheFrontMonthAtTheFirstExchangeThatListsIt) {
  gateway_.answers = {{"CME", kEsMonths}};
  const auto resolved = resolve("/ES");
  ASSERT_TRUE(resolved) << resolved.error().message;
  // One request in all: once CME has answered with a month that trades, the exchanges after it are
  // not asked.
  EXPECT_EQ(gateway_.asked, std::vector<codec::Contract>{query("ES", "CME")});
  EXPECT_EQ(resolved->instrument, future_instrument(kEsMonths[1]));
  EXPECT_EQ(resolved->company, (CompanyInfo{"E-mini S&P 500", "", "", "US/Central", 0.25}));
  EXPECT_EQ(
      log_.messages("INFO"),
      std::vector<std::string>{"/ES is ESH7 at CME (last trade 20270319, 4 month(s) answered)"});
}

// CL is NYMEX's: CME and CBOT do not list it.
TEST_F(InstrumentLookup, RefusedExchangesAreAskedPastInOrder) {
  // COMEX is given an answer as well, so that a lookup running on past NYMEX would show up as a
  // fourth request.
  gateway_.answers = {{"NYMEX", kClMonths}, {"COMEX", kEsMonths}};
  const auto resolved = resolve("/CL");
  ASSERT_TRUE(resolved) << resolved.error().message;
  EXPECT_EQ(gateway_.asked, (std::vector<codec::Contract>{query("CL", "CME"), query("CL", "CBOT"),
                                                          query("CL", "NYMEX")}));
  EXPECT_EQ(resolved->instrument.name, "CLG7");
  EXPECT_EQ(resolved->instrument.contract.exchange, "NYMEX");
  EXPECT_EQ(resolved->instrument.price_decimals, 2);
  EXPECT_FALSE(resolved->instrument.smart_depth);
  EXPECT_EQ(log_.messages("INFO"),
            (std::vector<std::string>{
                "/CL at CME: error 200: No security definition has been found for the request.",
                "/CL at CBOT: error 200: No security definition has been found for the request.",
                "/CL is CLG7 at NYMEX (last trade 20270120, 2 month(s) answered)"}));
}

// A successful answer with no records counts like a refusal: CME returns an empty list, CBOT is
// asked second, and its front month is taken.
TEST_F(InstrumentLookup, AnEmptyAnswerMovesOnToo) {
  gateway_.answers = {{"CME", std::vector<codec::ContractDetails>{}}, {"CBOT", kEsMonths}};
  const auto resolved = resolve("/ES");
  ASSERT_TRUE(resolved) << resolved.error().message;
  EXPECT_EQ(gateway_.asked.size(), 2u);
  EXPECT_EQ(resolved->instrument.name, "ESH7");
}

// A one-digit year goes out as the local symbol, "ESM7". A two-digit year is turned into a month:
// M is June and 27 is 2027, so "/ESM27" asks for 202706, just as "/ES 202706" does. The scripted
// gateway gives the same June record whatever month is asked for, so the proof lies in the three
// requests.
TEST_F(InstrumentLookup, TheNameSaysWhichMonthToAskFor) {
  gateway_.answers = {{"CME", std::vector<codec::ContractDetails>{kEsMonths[0]}}};
  const auto by_local_symbol = resolve("/ESM7");
  ASSERT_TRUE(by_local_symbol) << by_local_symbol.error().message;
  const auto by_month = resolve("/ESM27");
  ASSERT_TRUE(by_month) << by_month.error().message;
  const auto by_root_and_month = resolve("/ES 202706");
  ASSERT_TRUE(by_root_and_month) << by_root_and_month.error().message;
  EXPECT_EQ(gateway_.asked, (std::vector<codec::Contract>{query("ES", "CME", "", "ESM7"),
                                                          query("ES", "CME", "202706"),
                                                          query("ES", "CME", "202706")}));
  EXPECT_EQ(by_month->instrument.name, "ESM7");
}

// Nothing is scripted, so CME, CBOT, NYMEX and COMEX each refuse with error 200. Only then does
// the lookup give up, and the last request still carries the local symbol.
TEST_F(InstrumentLookup, NoExchangeListingItIsNoFutureAndNotWorthAskingAgain) {
  const auto resolved = resolve("/ESZ9");
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error(), (Error{"No future named /ESZ9", ClientErrc::no_such_instrument}));
  EXPECT_EQ(gateway_.asked.size(), 4u);
  EXPECT_EQ(gateway_.asked.back(), query("ES", "COMEX", "", "ESZ9"));
}

// The record is listed but its last trade, 20261218, is before kToday. The error is the same as
// for an unknown name, so the warning is what tells the two cases apart.
TEST_F(InstrumentLookup, OnlyExpiredMonthsIsNoFutureEither) {
  gateway_.answers = {{"CME", std::vector<codec::ContractDetails>{record(
                                  "ES", "ESZ6", "20261218", "CME", 0.25, "50", "E-mini S&P 500")}}};
  const auto resolved = resolve("/ESZ6");
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error(), (Error{"No future named /ESZ6", ClientErrc::no_such_instrument}));
  EXPECT_EQ(log_.messages("WARN"),
            std::vector<std::string>{"/ESZ6 at CME: none of the 1 record(s) answered is a month "
                                     "that trades today or later"});
}

// A lost connection or an unanswered request leaves the question open: the lookup stops there
// with the request's own error, which the keeper takes as worth another start.
TEST_F(InstrumentLookup, ALostConnectionEndsTheLookupWithItsOwnError) {
  const Error lost{"the connection to the gateway was lost", ClientErrc::connection_lost};
  // Carries no ClientErrc, so stopping cannot hinge on the connection_lost code alone.
  const Error unanswered{"the gateway did not answer the contract details request within 10 s"};
  for (const auto& error : {lost, unanswered}) {
    SCOPED_TRACE(error.message);
    // Both passes share one gateway; without this the second would count four requests instead of
    // two.
    gateway_.asked.clear();
    // CME refuses by default and CBOT fails. NYMEX could have answered, so two requests show that
    // the failure was not skipped over.
    gateway_.answers = {{"CBOT", error}, {"NYMEX", kClMonths}};
    const auto resolved = resolve("/CL");
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error(), error);
    EXPECT_EQ(gateway_.asked.size(), 2u);
  }
}

// The null first argument is harmless here because the name is parsed first: "/ES 2027" has a year
// but no month and is turned down.
TEST(ResolveInstrument, ANameThatIsNoFutureFailsBeforeAskingAnything) {
  runtime::Runtime runtime{1};
  const auto resolved = runtime::testing::block_on(runtime.executor(),
                                                   resolve_instrument(nullptr, "/ES 2027", kToday));
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().code, ClientErrc::no_such_instrument);
  // rfind from position 0 tests for a prefix, leaving the rest of the message free to change.
  EXPECT_EQ(resolved.error().message.rfind("Not a future's name: /ES 2027", 0), 0u);
}

}  // namespace
}  // namespace quelmir::ibkr
