/*
 * Pins the JSON text that payload records turn into, down to key order, null handling, number
 * formatting and escaping. Records are built in place by aggregate initialization, turned into a
 * Json value by to_json and then into a string by dump_json, with the text helper joining the two
 * steps. Where whole strings are compared, adding, renaming or reordering a member breaks the
 * expected text. The tests share only constants and that helper, so they can run in any order.
 */
#include "payloads.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "quelmir/config/args.hpp"

namespace quelmir::app {
namespace {

// JSON has no literal for NaN or infinity, so records holding these must come out as null for the
// text to stay parseable.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// T can be any type with a to_json overload, so a nested record such as AggregatedLevel can also
// be written on its own.
template <class T>
std::string text(const T& record) {
  return dump_json(to_json(record));
}

TEST(Payloads, StateRightAfterStartUp) {
  // The depth of 7 and the 10 rows expected below are the defaults of Args, so changing either
  // default fails this test.
  const Args args;
  const StatePayload state{std::nullopt, false, args.depth, args.ibkr_rows, std::nullopt};
  EXPECT_EQ(
      text(state),
      R"({"symbol":null,"connected":false,"depth":7,"ibkr_rows":10,"company_info":null,"health":null,)"
      R"("command_line":null,"quote":null,"access":null,"instrument":null})");
}

TEST(Payloads, StateWithCompanyInfoKeepsDeclarationOrder) {
  // The depth is 2^64 - 1: passing through a signed integer would give -1, and through a double
  // would lose digits. The company info stops after its time zone, so the remaining members show
  // their defaults: an empty month, 4 decimals and a tick of 0.0.
  const StatePayload state{
      "ABAT",
      true,
      18446744073709551615u,
      -5,
      CompanyInfoPayload{"American Battery Technology Co", "", "Mining", "US/Eastern"},
      FeedHealthPayload{"stale", "IB servers unreachable (1100)"},
      "Unknown option --prot; starting with defaults"};
  // One piece below uses the raw string delimiter json because its text contains a closing
  // parenthesis followed by a quote, after 1100, which would end a plain raw string early.
  EXPECT_EQ(text(state),
            R"({"symbol":"ABAT","connected":true,"depth":18446744073709551615,"ibkr_rows":-5,)"
            R"("company_info":{"long_name":"American Battery Technology Co","industry":"",)"
            R"("category":"Mining","time_zone":"US/Eastern","contract_month":"",)"
            R"("price_decimals":4,"min_tick":0.0},"health":{"state":"stale",)"
            R"json("reason":"IB servers unreachable (1100)","attempt":null,"retry_in_s":null},)json"
            R"("command_line":"Unknown option --prot; starting with defaults","quote":null,)"
            R"("access":null,"instrument":null})");
}

// A future's feed: the user's name and the month it found stay apart, and the company line
// says the month, how many digits its prices need and the tick they move by.
TEST(Payloads, FutureNamesItsMonthApartFromWhatWasTyped) {
  StatePayload state{
      "/ES", true, 7, 10,
      CompanyInfoPayload{"E-mini S&P 500", "", "", "US/Central", "Mar 2027", 2, 0.25}};
  // Set by name because the initializer stops at the company info; the members between the two
  // keep their defaults and are written as null.
  state.instrument = "ESH7";
  EXPECT_EQ(text(state),
            R"({"symbol":"/ES","connected":true,"depth":7,"ibkr_rows":10,)"
            R"("company_info":{"long_name":"E-mini S&P 500","industry":"","category":"",)"
            R"("time_zone":"US/Central","contract_month":"Mar 2027","price_decimals":2,)"
            R"("min_tick":0.25},)"
            R"("health":null,"command_line":null,"quote":null,"access":null,)"
            R"("instrument":"ESH7"})");
  EXPECT_EQ(text(ConnectionStatusPayload{true, "/ES", 10, "127.0.0.1:4002, simulated", "ESH7"}),
            R"({"connected":true,"symbol":"/ES","ibkr_rows":10,)"
            R"("gateway":"127.0.0.1:4002, simulated","instrument":"ESH7"})");
}

TEST(Payloads, MarketAccess) {
  EXPECT_EQ(text(MarketAccessPayload{}),
            R"({"depth":"ok","depth_reason":null,"tape":"ok","tape_reason":null,"venues":null})");
  // A refused depth leaves the tape at ok, as the two are reported separately. An empty venue list
  // is written as [], whereas venues that were not given at all are null, as in the default record
  // above.
  const MarketAccessPayload refused{"refused", "error 10092: Deep market data is not supported",
                                    "ok", std::nullopt,
                                    ibkr::MarketVenues{{"IEX"}, {}, {"NYSENAT", "ARCA"}}};
  EXPECT_EQ(text(refused),
            R"({"depth":"refused","depth_reason":"error 10092: Deep market data is not )"
            R"(supported","tape":"ok","tape_reason":null,"venues":{"depth":["IEX"],"top":[],)"
            R"("need_permissions":["NYSENAT","ARCA"]}})");
}

TEST(Payloads, FeedHealth) {
  EXPECT_EQ(text(FeedHealthPayload{"live"}),
            R"({"state":"live","reason":null,"attempt":null,"retry_in_s":null})");
  // The attempt is a whole number, but the delay is a double and keeps its fraction: 8.0, not 8.
  EXPECT_EQ(text(FeedHealthPayload{"reconnecting", "the gateway closed the connection", 3, 8.0}),
            R"({"state":"reconnecting","reason":"the gateway closed the connection","attempt":3,)"
            R"("retry_in_s":8.0})");
}

TEST(Payloads, ConnectionStatus) {
  EXPECT_EQ(text(ConnectionStatusPayload{true, "AAPL", 10, "127.0.0.1:7497, TWS paper"}),
            R"({"connected":true,"symbol":"AAPL","ibkr_rows":10,)"
            R"("gateway":"127.0.0.1:7497, TWS paper","instrument":null})");
  // A missing symbol is null rather than an empty string, and the lowest 32-bit number passes
  // through without being clamped.
  EXPECT_EQ(text(ConnectionStatusPayload{false, std::nullopt, -2147483648}),
            R"({"connected":false,"symbol":null,"ibkr_rows":-2147483648,"gateway":null,)"
            R"("instrument":null})");
}

// The last two lists are matched by position to the bids and the asks. Cumulative size and sweep
// price run from the top of a side: at the second bid, (10.5 * 300 + 10.25 * 100) / 400 = 10.4375.
// The imbalance is the difference over the sum, (350 - 150) / (350 + 150) = 0.4, while bid_total
// stays unweighted at 400. The largest level, 300, is taken over both sides.
TEST(Payloads, DepthUpdateWithLevelsAndAnUnnamedRow) {
  // Prices and sizes whose sums and averages are exact in binary, so the text is exact too.
  const DepthUpdatePayload payload{
      {{10.5, 300, {{"NSDQ", 200}, {"", 100}}}, {10.25, 100, {{"ARCA", 100}}}},
      {{10.75, 150, {{"EDGX", 150}}}},
      0.25,
      10.5,
      10.75,
      1234,
      {{4300, 2666, 1200, 800}, {0, 0, 0, 0}},
      {{150, 0, std::nullopt, std::nullopt}},
  };
  // Imbalance: bids 300 + 100 / 2 against asks 150.
  EXPECT_EQ(
      text(payload),
      R"({"bids":[{"price":10.5,"total_size":300,"exchanges":[["NSDQ",200],["",100]],)"
      R"("cumulative_size":300,"sweep_price":10.5,)"
      R"("traded":4300,"bought":2666,"added":1200,"pulled":800},)"
      R"({"price":10.25,"total_size":100,"exchanges":[["ARCA",100]],)"
      R"("cumulative_size":400,"sweep_price":10.4375,)"
      R"("traded":0,"bought":0,"added":0,"pulled":0}],)"
      R"("asks":[{"price":10.75,"total_size":150,"exchanges":[["EDGX",150]],)"
      R"("cumulative_size":150,"sweep_price":10.75,)"
      R"("traded":150,"bought":0,"added":null,"pulled":null}],)"
      R"("spread":0.25,"best_bid":10.5,"best_ask":10.75,"update_count":1234,)"
      R"("bid_total":400,"ask_total":150,"max_level_size":300,"imbalance":0.4,"cross":null})");
}

// With no flows given, traded and bought are 0 but added and pulled are null, meaning not known
// rather than none. A side standing alone takes the whole imbalance: (100 - 0) / (100 + 0) = 1.0.
TEST(Payloads, BestBidWithoutBestAsk) {
  const DepthUpdatePayload payload{
      {{10.05, 100, {{"ARCA", 100}}}}, {}, std::nullopt, 10.05, std::nullopt, 1};
  EXPECT_EQ(text(payload),
            R"({"bids":[{"price":10.05,"total_size":100,"exchanges":[["ARCA",100]],)"
            R"("cumulative_size":100,"sweep_price":10.05,)"
            R"("traded":0,"bought":0,"added":null,"pulled":null}],"asks":[],)"
            R"("spread":null,"best_bid":10.05,"best_ask":null,"update_count":1,)"
            R"("bid_total":100,"ask_total":0,"max_level_size":100,"imbalance":1.0,"cross":null})");
}

// Equal tops, 10.5 and 10.5, are locked; a bid of 10.75 over an ask of 10.5 is crossed. A bid
// below the ask gives null, as the depth update test above shows.
TEST(Payloads, LockedAndCrossedTops) {
  const DepthUpdatePayload locked{
      {{10.5, 100, {{"ARCA", 100}}}}, {{10.5, 100, {{"EDGX", 100}}}}, 0.0, 10.5, 10.5, 2};
  EXPECT_EQ(to_json(locked)["cross"], "locked");
  const DepthUpdatePayload crossed{
      {{10.75, 100, {{"ARCA", 100}}}}, {{10.5, 100, {{"EDGX", 100}}}}, -0.25, 10.75, 10.5, 2};
  EXPECT_EQ(to_json(crossed)["cross"], "crossed");
}

// Without size on either side the imbalance would be zero divided by zero, so it is null, while
// the totals are plain zeros.
TEST(Payloads, EmptyBook) {
  EXPECT_EQ(text(DepthUpdatePayload{}),
            R"({"bids":[],"asks":[],"spread":null,"best_bid":null,"best_ask":null,)"
            R"("update_count":0,"bid_total":0,"ask_total":0,"max_level_size":0,)"
            R"("imbalance":null,"cross":null})");
}

// A bad price also spoils the sweep price derived from it, but the sizes still count: the
// imbalance is (10 - 5) / (10 + 5), a third.
TEST(Payloads, NonFiniteNumbersAreNull) {
  const DepthUpdatePayload payload{
      {{kNaN, 10, {{"X", 10}}}}, {{kInf, 5, {{"Y", 5}}}}, -kInf, kNaN, kInf, 3};
  EXPECT_EQ(text(payload), R"({"bids":[{"price":null,"total_size":10,"exchanges":[["X",10]],)"
                           R"("cumulative_size":10,"sweep_price":null,)"
                           R"("traded":0,"bought":0,"added":null,"pulled":null}],)"
                           R"("asks":[{"price":null,"total_size":5,"exchanges":[["Y",5]],)"
                           R"("cumulative_size":5,"sweep_price":null,)"
                           R"("traded":0,"bought":0,"added":null,"pulled":null}],)"
                           R"("spread":null,"best_bid":null,"best_ask":null,"update_count":3,)"
                           R"("bid_total":10,"ask_total":5,"max_level_size":10,)"
                           R"("imbalance":0.3333333333333333,"cross":null})");
  EXPECT_EQ(text(TradePayload{{"14:30:00", kNaN, 100, "ARCA"}}),
            R"({"time":"14:30:00","price":null,"size":100,"exchange":"ARCA",)"
            R"("unix_time":0,"arrived_ms":0,)"
            R"("side":null,"side_certain":false,"delta":0,"bid":null,"ask":null})");
}

TEST(Payloads, DoublesReadBackToTheSameValue) {
  const struct {
    double value;
    const char* json;  // nullptr: only the read-back is checked
  } cases[] = {
      {0.1, "0.1"},
      {10.0001, "10.0001"},
      {10.0, "10.0"},
      {-0.02, "-0.02"},
      {10.03 - 10.05, nullptr},
      {1e-7, nullptr},
      {123456789.123456, nullptr},
      {5e-324, nullptr},
      {std::numeric_limits<double>::max(), nullptr},
      {-std::numeric_limits<double>::max(), nullptr},
  };
  for (const auto& c : cases) {
    // A level written alone has just three keys; the cumulative, sweep and flow values appear when
    // it is part of a depth update.
    const std::string written = text(AggregatedLevel{c.value, 1, {}});
    SCOPED_TRACE(written);
    const Json read = Json::parse(written);
    // Exact equality is intended. For example, 10.03 - 10.05 is not quite the double nearest to
    // -0.02, so a writer that rounded it to -0.02 would fail here.
    EXPECT_EQ(read.at("price").get<double>(), c.value);
    if (c.json != nullptr) {
      EXPECT_EQ(written,
                std::string(R"({"price":)") + c.json + R"(,"total_size":1,"exchanges":[]})");
    }
  }
}

TEST(Payloads, TradeUpdate) {
  // The lowest 64-bit size is spelled as a subtraction because 9223372036854775808 does not fit a
  // signed 64-bit literal to be negated.
  EXPECT_EQ(text(TradePayload{{"09:30:01", 4.5, -9223372036854775807 - 1, ""}}),
            R"({"time":"09:30:01","price":4.5,"size":-9223372036854775808,"exchange":"",)"
            R"("unix_time":0,"arrived_ms":0,)"
            R"("side":null,"side_certain":false,"delta":0,"bid":null,"ask":null})");
  // The arrival time needs more than 32 bits and must keep all its digits. The touch is marked
  // live here, so both its prices are written.
  const TradeUpdate sold{"09:30:02", 4.5, 300, "IEX", false, {}, 1'767'346'202, 1'767'346'202'017};
  EXPECT_EQ(text(TradePayload{sold, {TradeSide::sell, true}, -350, {4.5, 4.51, true}}),
            R"({"time":"09:30:02","price":4.5,"size":300,"exchange":"IEX",)"
            R"("unix_time":1767346202,"arrived_ms":1767346202017,)"
            R"("side":"sell","side_certain":true,"delta":-350,"bid":4.5,"ask":4.51})");
  // A touch the book had while it was not live is not where the print hit.
  EXPECT_EQ(text(TradePayload{
                {"09:30:03", 4.6, 100, "ARCA"}, {TradeSide::buy, false}, 1200, {4.5, 4.6, false}}),
            R"({"time":"09:30:03","price":4.6,"size":100,"exchange":"ARCA",)"
            R"("unix_time":0,"arrived_ms":0,)"
            R"("side":"buy","side_certain":false,"delta":1200,"bid":null,"ask":null})");
  // In a live touch each price stands for itself: the missing bid is null and the ask is still
  // written.
  EXPECT_EQ(text(TradePayload{{"09:30:04", 4.6, 100, "ARCA"}, {}, 0, {std::nullopt, 4.6, true}}),
            R"({"time":"09:30:04","price":4.6,"size":100,"exchange":"ARCA",)"
            R"("unix_time":0,"arrived_ms":0,)"
            R"("side":null,"side_certain":false,"delta":0,"bid":null,"ask":4.6})");
}

TEST(Payloads, StringsAreEscaped) {
  const CompanyInfoPayload info{"Quote \" and \\ back", "line\nbreak\ttab\x01", "caf\xc3\xa9"};
  EXPECT_EQ(text(info),
            "{\"long_name\":\"Quote \\\" and \\\\ back\","
            "\"industry\":\"line\\nbreak\\ttab\\u0001\",\"category\":\"caf\xc3\xa9\","
            "\"time_zone\":\"\",\"contract_month\":\"\",\"price_decimals\":4,\"min_tick\":0.0}");
}

// Broker texts are not guaranteed to be UTF-8; writing them must still succeed.
TEST(Payloads, InvalidUtf8IsReplacedNotThrown) {
  // These three bytes are the UTF-8 form of U+FFFD, the Unicode replacement character.
  const std::string replacement = "\xef\xbf\xbd";
  // The first input is split into two literals because a hex escape takes in all hex digits after
  // it, so the C would be read as part of it. The cases are a byte that UTF-8 never uses, a lead
  // byte cut off from its continuation, and an encoded surrogate, whose three bytes are replaced
  // one by one.
  const struct {
    const char* input;
    std::string written;
  } cases[] = {
      {"AB\xff"
       "C",
       "AB" + replacement + "C"},
      {"cut \xc3", "cut " + replacement},
      {"\xed\xa0\x80", replacement + replacement + replacement},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    // Declared outside the macro because EXPECT_NO_THROW runs its statement in a block of its own,
    // and the result is compared after it.
    std::string written;
    EXPECT_NO_THROW(written = text(ConnectionStatusPayload{true, c.input, 1}));
    EXPECT_EQ(written, R"({"connected":true,"symbol":")" + c.written +
                           R"(","ibkr_rows":1,"gateway":null,"instrument":null})");
  }
}

}  // namespace
}  // namespace quelmir::app
