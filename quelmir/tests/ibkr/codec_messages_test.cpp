/*
 * Pins the gateway's wire format in both directions: payloads of NUL-terminated text fields are
 * decoded into typed records, and records are encoded back into frames and compared. The server
 * version goes into each decode and encode call because it picks the field layout, from 164 to
 * 200. Good input runs through decode_ok, which hands back the record; bad input goes to
 * decode_server_message directly, so that its error can be checked. An encoded frame has four
 * bytes ahead of the payload, which the tests drop before decoding it again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "codec_test_support.hpp"
#include "quelmir/ibkr/codec/fields.hpp"
#include "quelmir/ibkr/codec/messages.hpp"

namespace quelmir::ibkr::codec {
namespace {

using testing::frame;
using testing::payload;
using testing::readable;

// Builds a payload from a list put together at run time. The NUL ends a field rather than parting
// two, so the last field has one too and a blank field still takes its place: {"9", ""} gives the
// three bytes 9, NUL, NUL.
std::string join(const std::vector<std::string>& fields) {
  std::string out;
  for (const auto& f : fields) {
    out += f;
    out.push_back('\0');
  }
  return out;
}

// Unwraps a decode that is meant to succeed. A failure is recorded with the decoder's message but
// does not end the test: an ASSERT cannot be used in a function that returns a value.
ServerMessage decode_ok(std::string_view bytes, int version) {
  auto decoded = decode_server_message(bytes, version);
  EXPECT_TRUE(decoded.ok()) << decoded.error().message;
  // After a failed decode, Unknown{-1} makes a comparison with the expected record fail and
  // std::get for another type throw, so no test goes on with a half-read record.
  return decoded.ok() ? *decoded : ServerMessage{Unknown{-1}};
}

// Client decodes the bytes; the server role encodes the record back to the same bytes.
struct Row {
  // The payload alone, from the message id on; frame() adds the bytes in front.
  std::string bytes;
  // Picks the layout both ways, so one record can have different bytes in two rows, as the 2104
  // error has at 164 and at 166.
  int version;
  ServerMessage message;
};

TEST(ServerMessages, DecodeFromAndEncodeToExactBytes) {
  const Row rows[] = {
      {payload({"9", "1", "1"}), 176, NextValidId{1}},
      {payload({"15", "1", "DU123456,DU654321"}), 200, ManagedAccounts{{"DU123456", "DU654321"}}},
      {payload({"52", "1", "9001"}), 176, ContractDataEnd{9001}},
      {payload({"49", "1", "1765800000"}), 200, CurrentTime{1765800000}},
      // ERR_MSG in its three layouts
      {payload({"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm"}), 164,
       ErrorMessage{-1, 2104, "Market data farm connection is OK:usfarm", "", 0}},
      {payload({"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm"}), 165,
       ErrorMessage{-1, 2104, "Market data farm connection is OK:usfarm", "", 0}},
      {payload({"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""}), 166,
       ErrorMessage{-1, 2104, "Market data farm connection is OK:usfarm", "", 0}},
      {payload({"4", "2", "7", "317", "Market depth data has been RESET.", ""}), 193,
       ErrorMessage{7, 317, "Market depth data has been RESET.", "", 0}},
      {payload({"4", "7", "309", "Max number (3) of market depth requests has been reached", "",
                "1745594634123"}),
       194,
       ErrorMessage{7, 309, "Max number (3) of market depth requests has been reached", "",
                    1745594634123}},
      {payload(
           {"4", "-1", "2158", "Sec-def data farm connection is OK:secdefil", "", "1745594634000"}),
       200,
       ErrorMessage{-1, 2158, "Sec-def data farm connection is OK:secdefil", "", 1745594634000}},
      {payload({"4", "-1", "200", "Caf\\u00e9 \\ud83d\\ude00", "{\"text\":\"\\u00e9\"}", "1"}), 200,
       ErrorMessage{-1, 200, "Caf\xc3\xa9 \xf0\x9f\x98\x80", "{\"text\":\"\xc3\xa9\"}", 1}},
      // depth
      {payload({"12", "1", "7", "0", "0", "0", "10.5", "100"}), 176,
       MarketDepth{7, 0, 0, 0, 10.5, 100}},
      // A future's rows at its exchange, one a level, at both ends of the versions we speak.
      {payload({"12", "1", "9", "3", "1", "1", "5012.25", "42"}), 164,
       MarketDepth{9, 3, 1, 1, 5012.25, 42}},
      {payload({"12", "1", "9", "9", "2", "0", "5010", "0"}), 200,
       MarketDepth{9, 9, 2, 0, 5010, 0}},
      {payload({"13", "1", "7", "3", "ARCA", "1", "1", "10.25", "300", "1"}), 164,
       MarketDepthL2{7, 3, "ARCA", 1, 1, 10.25, 300, true}},
      {payload({"13", "1", "7", "0", "PAXOS", "0", "0", "60000.5", "0.54989482", "0"}), 200,
       MarketDepthL2{7, 0, "PAXOS", 0, 0, 60000.5, 0.54989482, false}},
      // tick-by-tick
      {payload({"99", "8", "2", "1700000000", "10.5", "100", "2", "NYSE", ""}), 176,
       TickByTickTrade{8, TickByTickType::all_last, 1700000000, 10.5, 100, 2, "NYSE", ""}},
      {payload({"99", "8", "1", "1700000001", "10.75", "5", "0", "", "I"}), 200,
       TickByTickTrade{8, TickByTickType::last, 1700000001, 10.75, 5, 0, "", "I"}},
      {payload({"99", "8", "3", "1700000002", "10.5", "10.55", "300", "200", "1"}), 176,
       TickByTickBidAsk{8, 1700000002, 10.5, 10.55, 300, 200, 1}},
      {payload({"99", "8", "4", "1700000003", "10.525"}), 176,
       TickByTickMidPoint{8, 1700000003, 10.525}},
      // top of book: the size rides on the bid, ask and last prices
      {payload({"1", "6", "5", "1", "187.25", "300", "1"}), 164, TickPrice{5, 1, 187.25, 300, 1}},
      {payload({"1", "6", "5", "4", "187.3", "100", "0"}), 193, TickPrice{5, 4, 187.3, 100, 0}},
      {payload({"1", "6", "5", "6", "189.5", "0", "0"}), 200, TickPrice{5, 6, 189.5, 0, 0}},
      {payload({"1", "6", "14", "66", "7316.25", "19", "4"}), 176,
       TickPrice{14, 66, 7316.25, 19, 4}},
      {payload({"2", "6", "5", "0", "300"}), 164, TickSize{5, 0, 300}},
      {payload({"2", "6", "5", "8", "138951"}), 200, TickSize{5, 8, 138951}},
      {payload({"2", "6", "5", "5", "0.5"}), 193, TickSize{5, 5, 0.5}},
      {payload({"45", "6", "5", "49", "0"}), 176, TickGeneric{5, 49, 0}},
      {payload({"45", "6", "5", "49", "2"}), 200, TickGeneric{5, 49, 2}},
      {payload({"46", "6", "5", "48", "187.3;100;1700000000123;4321;187.2481;true"}), 164,
       TickString{5, 48, "187.3;100;1700000000123;4321;187.2481;true"}},
      // a volume-only RT_VOLUME update: no price, no size
      {payload({"46", "6", "5", "48", ";;1700000000456;4400;187.2482;false"}), 200,
       TickString{5, 48, ";;1700000000456;4400;187.2482;false"}},
      {payload({"46", "6", "5", "45", "1700000000"}), 186, TickString{5, 45, "1700000000"}},
      {payload({"57", "1", "5"}), 176, TickSnapshotEnd{5}},
      {payload({"58", "1", "5", "3"}), 164, MarketDataType{5, 3}},
      {payload({"58", "1", "5", "1"}), 200, MarketDataType{5, 1}},
      {payload({"81", "5", "0.01", "9c0001", "3"}), 176, TickReqParams{5, 0.01, "9c0001", 3}},
      {payload({"81", "5", "0.25", "", "0"}), 200, TickReqParams{5, 0.25, "", 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(readable(row.bytes) + " at " + std::to_string(row.version));
    EXPECT_EQ(decode_ok(row.bytes, row.version), row.message);
    // Encoding must give back the very bytes that were decoded, so a row can only use spellings
    // the encoder itself writes: "5010", not "5010.0".
    EXPECT_EQ(readable(encode_server_message(row.message, row.version)),
              readable(frame(row.bytes)));
  }
}

// AAPL as a gateway sends it, after the message id.
std::vector<std::string> aapl_fields(int version) {
  // The list starts at the request id; callers put the message id "10" in front, which moves each
  // index up by one.
  std::vector<std::string> f = {"9001", "AAPL", "STK", ""};
  // This field shifts all later ones by one from 182 on. The tests that overwrite a field by a
  // fixed index therefore use version 176, where longName is at 19 with the message id in front.
  if (version >= 182) f.push_back("");  // lastTradeDate
  for (const char* s : {"0",
                        "",
                        "SMART",
                        "USD",
                        "AAPL",
                        "NMS",
                        "NMS",
                        "265598",
                        "0.01",
                        "",
                        "ACTIVETIM,AD,ADJUST,ALERT,ALGO",
                        "SMART,AMEX,NYSE,CBOE,NASDAQ",
                        "1",
                        "0",
                        "APPLE INC",
                        "NASDAQ",
                        "",
                        "Technology",
                        "Computers",
                        "Computers",
                        "US/Eastern",
                        "20250324:0400-20250324:2000;20250325:0400-20250325:2000",
                        "20250324:0930-20250324:1600;20250325:0930-20250325:1600",
                        "",
                        "",
                        "1",
                        "ISIN",
                        "US0378331005",
                        "1",
                        "",
                        "",
                        "26,26,26",
                        "",
                        "COMMON",
                        "0.0001",
                        "0.0001",
                        "100"}) {
    f.push_back(s);
  }
  // A count, then one id and description pair for each reason. The count has to match the pairs
  // that follow, as it tells the decoder how many to read.
  if (version >= 186) {
    for (const char* s : {"1", "IR1", "Not allowed in this account"}) f.push_back(s);
  }
  return f;
}

// The versions come in pairs around each change: 181 and 182 for lastTradeDate, 185 and 186 for
// the ineligibility list, with 164 and 200 as the ends of the range. 193 and 194 are where ERR_MSG
// changes, which must leave this message alone.
TEST(ContractData, DecodesEveryFieldInOrderAtEachVersion) {
  for (int version : {164, 176, 181, 182, 185, 186, 193, 194, 200}) {
    SCOPED_TRACE(version);
    auto fields = aapl_fields(version);
    fields.insert(fields.begin(), "10");
    // std::get throws if the decode gave another record type, which ends the test before any field
    // is read.
    const auto m = std::get<ContractData>(decode_ok(join(fields), version));
    const auto& d = m.details;
    EXPECT_EQ(m.req_id, 9001);
    EXPECT_EQ(d.symbol, "AAPL");
    EXPECT_EQ(d.sec_type, "STK");
    EXPECT_EQ(d.local_symbol, "AAPL");
    EXPECT_EQ(d.market_name, "NMS");
    // Values that differ from their neighbours show a shift best: one field too many or too few
    // ahead of this one would put "NMS" or "0.01" where a number or a name belongs.
    EXPECT_EQ(d.con_id, 265598);
    EXPECT_EQ(d.min_tick, 0.01);
    EXPECT_EQ(d.long_name, "APPLE INC");
    EXPECT_EQ(d.primary_exchange, "NASDAQ");
    EXPECT_EQ(d.industry, "Technology");
    EXPECT_EQ(d.category, "Computers");
    EXPECT_EQ(d.subcategory, "Computers");
    EXPECT_EQ(d.time_zone_id, "US/Eastern");
    // Read from "1", "ISIN", "US0378331005": the count first, then a tag and value for each pair.
    EXPECT_EQ(d.sec_id_list, (std::vector<TagValue>{{"ISIN", "US0378331005"}}));
    EXPECT_EQ(d.agg_group, 1);
    EXPECT_EQ(d.market_rule_ids, "26,26,26");
    EXPECT_EQ(d.stock_type, "COMMON");
    EXPECT_EQ(d.min_size, 0.0001);
    EXPECT_EQ(d.suggested_size_increment, 100);
    // The fund block belongs to FUND records only, so a stock has none even at versions that know
    // it.
    EXPECT_FALSE(d.fund);
    if (version >= 186) {
      EXPECT_EQ(d.ineligibility_reasons,
                (std::vector<TagValue>{{"IR1", "Not allowed in this account"}}));
    } else {
      EXPECT_TRUE(d.ineligibility_reasons.empty());
    }
    // The server role writes what the client reads.
    EXPECT_EQ(decode_ok(encode_server_message(m, version).substr(4), version), ServerMessage{m});
  }
}

// Two conditions put the fund block on the wire: sec_type "FUND" and a version of at least 179.
// The same record is encoded on both sides of that limit.
TEST(ContractData, ReadsFundFieldsOnlyForFundsFrom179) {
  ContractData fund;
  fund.req_id = 4;
  fund.details.symbol = "VFIAX";
  fund.details.sec_type = "FUND";
  fund.details.long_name = "VANGUARD 500 INDEX ADMIRAL";
  fund.details.industry = "Funds";
  fund.details.fund = FundData{};
  fund.details.fund->fund_name = "Vanguard 500 Index Fund";
  // A flag set to true and a text with leading zeros are values that would not survive being left
  // at their default or read as a number.
  fund.details.fund->fund_closed_for_new_money = true;
  fund.details.fund->fund_asset_type = "002";

  const auto at_179 = encode_server_message(fund, 179);
  // The decoder takes a payload, so the four frame bytes are cut off first; left in, they would be
  // read as part of the message id.
  const auto decoded = std::get<ContractData>(decode_ok(at_179.substr(4), 179));
  EXPECT_EQ(decoded, fund);

  // Before 179 a fund has no fund fields: 17 fields fewer on the wire.
  const auto at_178 = encode_server_message(fund, 178);
  // Each field ends in one NUL, so the difference in NULs is the difference in fields, whatever
  // the fields hold.
  EXPECT_EQ(std::count(at_179.begin(), at_179.end(), '\0') -
                std::count(at_178.begin(), at_178.end(), '\0'),
            17);
  // The fund data is lost at 178 without an error: the record still says FUND, but its optional
  // comes back empty.
  EXPECT_FALSE(std::get<ContractData>(decode_ok(at_178.substr(4), 178)).details.fund);
}

// The layout, not the record, decides whether the fund block is on the wire: a FUND record
// without fund data still sends its 17 fields, blank, so the fields after them stay in place.
TEST(ContractData, AFundRecordWithoutFundDataSendsTheBlockBlank) {
  ContractData fund;
  fund.details.sec_type = "FUND";
  // The list serves as a probe, since it follows the fund block at 186. Without the 17 blank
  // fields the decoder would take the list for fund data and the reasons would not come back.
  fund.details.ineligibility_reasons = {{"1", "not offered in your region"}};
  const auto bytes = encode_server_message(fund, 186);
  const auto decoded = std::get<ContractData>(decode_ok(bytes.substr(4), 186));
  // The round trip is not exact here: an absent fund comes back as a present one with default
  // values, because blank fields on the wire cannot tell the two apart.
  EXPECT_EQ(decoded.details.fund, FundData{});
  EXPECT_EQ(decoded.details.ineligibility_reasons, fund.details.ineligibility_reasons);
}

TEST(ContractData, UnescapesLongNamesAndRoundTripsThem) {
  auto fields = aapl_fields(176);
  fields.insert(fields.begin(), "10");
  fields[19] = "NESTL\\u00c9 SA-REG";  // longName
  const auto m = std::get<ContractData>(decode_ok(join(fields), 176));
  EXPECT_EQ(m.details.long_name, "NESTL\xc3\x89 SA-REG");
  const auto again = encode_server_message(m, 176);
  // The encoder must restore the escape; sending the raw UTF-8 bytes would differ from what the
  // gateway sent.
  EXPECT_NE(again.find("NESTL\\u00c9 SA-REG"), std::string::npos);
}

// What the viewer shows of a gateway's text is bounded where it is read: a name as large as a
// frame can be comes out as its first characters and an ellipsis, never split inside one.
TEST(ServerMessages, ShownTextsAreCutWhereTheyAreRead) {
  // Just under 16 MiB, handed straight to the decoder without building a frame.
  const std::string huge(16 * 1024 * 1024 - 100, 'N');
  const std::string e_acute = "\xC3\xA9";
  std::string accents;
  // One character but two bytes each, so this text tells a limit counted in characters from one
  // counted in bytes: it has kShownNameLimit characters and twice as many bytes.
  for (std::size_t i = 0; i < kShownNameLimit; ++i) accents += e_acute;
  // The ellipsis counts towards the limit: kShownNameLimit - 1 letters and the mark make exactly
  // kShownNameLimit characters.
  const std::string name_cut = std::string(kShownNameLimit - 1, 'N') + "\u2026";

  auto fields = aapl_fields(176);
  fields.insert(fields.begin(), "10");
  fields[19] = huge;           // longName
  fields[22] = accents;        // industry: the limit exactly
  fields[23] = accents + "x";  // category: one over
  const auto details = std::get<ContractData>(decode_ok(join(fields), 176)).details;
  EXPECT_EQ(details.long_name, name_cut);
  EXPECT_EQ(details.industry, accents);
  // substr counts bytes, hence the factor of two. The input is one character over, yet two are
  // given up, the "x" and the last accented letter, to make room for the ellipsis.
  EXPECT_EQ(details.category, accents.substr(0, (kShownNameLimit - 1) * 2) + "\u2026");

  const auto l2 = std::get<MarketDepthL2>(
      decode_ok(payload({"13", "1", "7", "0", huge, "0", "1", "10.5", "100", "1"}), 176));
  // Depth and trade rows have the same limit on their names as contract details, so a long one
  // cannot get in by another message.
  EXPECT_EQ(l2.market_maker, name_cut);
  const auto trade = std::get<TickByTickTrade>(
      decode_ok(payload({"99", "7", "2", "1700000000", "10.5", "100", "0", huge, ""}), 176));
  EXPECT_EQ(trade.exchange, name_cut);
  const auto error =
      std::get<ErrorMessage>(decode_ok(payload({"4", "2", "7", "2152", huge, ""}), 176));
  // Message texts have a limit of their own, kMessageTextLimit, with the ellipsis counted in the
  // same way.
  EXPECT_EQ(error.text, std::string(kMessageTextLimit - 1, 'N') + "\u2026");
}

// A message cut after any whole field must fail and say where. The loops try 41 cuts at 164, whose
// full message has 42 fields, and 45 each at 186 and 200, whose messages have 46.
TEST(ContractData, EveryTruncationIsAnErrorNeverARecord) {
  for (int version : {164, 186, 200}) {
    auto fields = aapl_fields(version);
    fields.insert(fields.begin(), "10");
    for (std::size_t keep = 1; keep < fields.size(); ++keep) {
      SCOPED_TRACE(std::to_string(version) + ": first " + std::to_string(keep) + " fields");
      // The cut falls between fields and join() ends the last one, so what is left is well formed
      // and merely too short.
      const std::vector<std::string> cut(fields.begin(), fields.begin() + keep);
      auto decoded = decode_server_message(join(cut), version);
      // Fatal on purpose: the next line reads error(), which a successful decode does not have.
      ASSERT_FALSE(decoded.ok());
      const auto& error = decoded.error().message;
      // Cut inside a list, the count check fires before the missing pair is reached.
      if (error.find("Count' in CONTRACT_DATA: '1' (count exceeds the") != std::string::npos) {
        // At 164 with 31 fields kept, the last one is the "1" of secIdListCount: it announces a
        // pair with no fields left to hold it. That is still an error, only worded differently, so
        // the checks below do not apply.
        continue;
      }
      // rfind with position 0 matches only at the very start, which makes this a starts-with test.
      EXPECT_EQ(error.rfind("missing field '", 0), 0u) << error;
      // The count includes the message id, so it equals keep and points to the first field that is
      // absent.
      EXPECT_NE(
          error.find(" in CONTRACT_DATA (message ends after " + std::to_string(keep) + " fields)"),
          std::string::npos)
          << error;
    }
  }
}

TEST(ContractData, ABadSecIdCountIsCaughtNotMisread) {
  auto fields = aapl_fields(176);
  fields.insert(fields.begin(), "10");
  // Index 30 counts the message id as 0. The message has 42 fields, so 11 remain after this one,
  // while 50 pairs would need 100. The count is refused before any pair is read, so the error
  // names the count and not some later field.
  fields[30] = "50";  // secIdListCount: more pairs than fields left
  auto decoded = decode_server_message(join(fields), 176);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().message,
            "malformed field 'secIdListCount' in CONTRACT_DATA: '50' (count exceeds the 11 fields "
            "left)");
}

// Each error names the field and the message and quotes the bad value, or says after how many
// fields the message ended. Until the id has been read there is no message name, hence "a server
// message". The last two rows hold a sound NextValidId and fail on the version alone, one step
// outside either end of the range.
TEST(ServerMessages, HostileInputIsANamedErrorNeverACrash) {
  struct Case {
    std::string bytes;
    int version;
    std::string error;
  };
  const Case cases[] = {
      {payload({"13", "1", "7", "3", "ARCA", "1", "1", "abc", "300", "1"}), 176,
       "malformed field 'price' in MARKET_DEPTH_L2: 'abc'"},
      {payload({"13", "1", "7", "3", "ARCA", "1", "1", "NaN", "300", "1"}), 176,
       "malformed field 'price' in MARKET_DEPTH_L2: 'NaN'"},
      {payload({"13", "1", "7", "3", "ARCA", "1", "1", "10.25", "3x0", "1"}), 176,
       "malformed field 'size' in MARKET_DEPTH_L2: '3x0'"},
      {payload({"13", "1", "7", "3", "ARCA", "1", "1", "10.25", "300"}), 176,
       "missing field 'isSmartDepth' in MARKET_DEPTH_L2 (message ends after 9 fields)"},
      {payload({"12", "1", "7", "99999999999", "0", "0", "10.5", "100"}), 176,
       "malformed field 'position' in MARKET_DEPTH: '99999999999' (out of range)"},
      {payload({"12", "1", "7"}), 176,
       "missing field 'position' in MARKET_DEPTH (message ends after 3 fields)"},
      {payload({"99", "8", "7", "1700000000", "1"}), 176,
       "malformed field 'tickType' in TICK_BY_TICK: '7' (expected 1 to 4)"},
      {payload({"99", "8", "2", "yesterday"}), 176,
       "malformed field 'time' in TICK_BY_TICK: 'yesterday'"},
      {payload({"4", "2", "x", "2104", "text", ""}), 176, "malformed field 'id' in ERR_MSG: 'x'"},
      // a 194 frame read as 193: the version slot holds the id, the text lands on errorCode
      {payload({"4", "-1", "2104", "farm OK", "", "1745594634000"}), 193,
       "malformed field 'errorCode' in ERR_MSG: 'farm OK'"},
      {payload({"1", "6", "5", "1", "1O7.25", "300", "1"}), 176,
       "malformed field 'price' in TICK_PRICE: '1O7.25'"},
      {payload({"1", "6", "5", "1", "107.25", "300"}), 200,
       "missing field 'attrMask' in TICK_PRICE (message ends after 6 fields)"},
      {payload({"2", "6", "5", "8", "lots"}), 176, "malformed field 'size' in TICK_SIZE: 'lots'"},
      {payload({"45", "6", "5", "49", "halted"}), 176,
       "malformed field 'value' in TICK_GENERIC: 'halted'"},
      {payload({"46", "6", "5"}), 176,
       "missing field 'tickType' in TICK_STRING (message ends after 3 fields)"},
      {payload({"58", "1", "5"}), 176,
       "missing field 'marketDataType' in MARKET_DATA_TYPE (message ends after 3 fields)"},
      // a minTick read as an integer, as one client library does, would not fail; we read a double
      {payload({"81", "5", "tick", "", "0"}), 176,
       "malformed field 'minTick' in TICK_REQ_PARAMS: 'tick'"},
      {payload({"abc", "1"}), 176, "malformed field 'message id' in a server message: 'abc'"},
      {"", 176, "missing field 'message id' in a server message (message ends after 0 fields)"},
      {payload({"9", "1", "1"}), 163,
       "cannot decode messages of server version 163 (supported 164 to 200)"},
      {payload({"9", "1", "1"}), 201,
       "cannot decode messages of server version 201 (supported 164 to 200)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(readable(c.bytes) + " at " + std::to_string(c.version));
    auto decoded = decode_server_message(c.bytes, c.version);
    ASSERT_FALSE(decoded.ok());
    // The whole text is compared, so rewording a decoder error means changing these rows too.
    EXPECT_EQ(decoded.error().message, c.error);
  }
}

// A quote line must learn that one of its ticks was lost, so every tick message names its
// request in the field the lookup knows.
TEST(ServerMessages, AnUnreadableTickStillNamesItsRequest) {
  // In all six payloads the request id 5 is the third field and the damage comes after it. Some
  // have a bad value and two simply stop after the id, so the lookup cannot depend on the rest of
  // the message.
  for (const auto& bytes :
       {payload({"1", "6", "5", "1", "bad", "300", "1"}), payload({"2", "6", "5", "8", "bad"}),
        payload({"45", "6", "5", "49", "bad"}), payload({"46", "6", "5"}),
        payload({"58", "1", "5"}), payload({"81", "5", "bad", "", "0"})}) {
    SCOPED_TRACE(readable(bytes));
    // Makes sure the payload really fails to decode; otherwise the lookup below would prove
    // nothing.
    ASSERT_FALSE(decode_server_message(bytes, 200).ok());
    EXPECT_EQ(request_id_of_unreadable(bytes, 200), 5);
  }
  // When the id itself cannot be read there is no request to name, and the answer is empty rather
  // than a number picked out of "x5".
  EXPECT_EQ(request_id_of_unreadable(payload({"1", "6", "x5", "1", "1", "1", "1"}), 200),
            std::nullopt);
}

// The counterpart of the hostile cases: odd input that must decode without an error, because a
// live feed contains it. Each group below fixes what the odd value turns into.
TEST(ServerMessages, ToleratesWhatALiveFeedSends) {
  const double inf = std::numeric_limits<double>::infinity();
  // Unknown ids are skipped whole.
  EXPECT_EQ(decode_ok(payload({"62", "1", "1700000000"}), 176), ServerMessage{Unknown{62}});
  // An id need not be a known one, but it must be a number: "abc" is refused in the test above.
  EXPECT_EQ(decode_ok(payload({"1234567"}), 176), ServerMessage{Unknown{1234567}});
  // Extra trailing fields from a newer layout are ignored.
  EXPECT_EQ(decode_ok(payload({"9", "1", "5", "extra", "more"}), 176),
            ServerMessage{NextValidId{5}});
  // Unset size, infinite price.
  auto l2 = std::get<MarketDepthL2>(
      decode_ok(payload({"13", "1", "7", "0", "ARCA", "0", "0", "Infinity", "", "1"}), 176));
  // "Infinity" is accepted as a price although "NaN" is refused, so code that uses prices has to
  // expect infinite ones.
  EXPECT_EQ(l2.price, inf);
  // A blank size becomes NaN and not 0, since 0 is a size the gateway really sends. NaN is unequal
  // even to itself, so it has to be tested with isnan and never with ==.
  EXPECT_TRUE(std::isnan(l2.size));
  // A price tick without a size (high, low, close from some gateways) and IB's unset sizes.
  for (const char* unset : {"", "2147483647", "9223372036854775807", "1.7976931348623157E308"}) {
    SCOPED_TRACE(unset);
    const auto high =
        std::get<TickPrice>(decode_ok(payload({"1", "6", "5", "6", "189.5", unset, "0"}), 176));
    // All four spellings mean "not set": blank and the largest 32-bit integer, 64-bit integer and
    // double. Read as plain numbers, the last three would show up as enormous sizes.
    EXPECT_TRUE(std::isnan(high.size));
    const auto volume = std::get<TickSize>(decode_ok(payload({"2", "6", "5", "8", unset}), 200));
    EXPECT_TRUE(std::isnan(volume.size));
  }
  // A halted value of -1 (not available) and a "-1" no-quote price pass through as sent.
  EXPECT_EQ(decode_ok(payload({"45", "6", "5", "49", "-1"}), 176),
            (ServerMessage{TickGeneric{5, 49, -1}}));
  // The decoder gives -1 no special meaning, so whoever shows the price has to tell it from a real
  // quote.
  EXPECT_EQ(decode_ok(payload({"1", "6", "5", "1", "-1", "0", "0"}), 176),
            (ServerMessage{TickPrice{5, 1, -1, 0, 0}}));
  // Invalid UTF-8 in a text field becomes U+FFFD instead of ending the feed.
  auto bad_mm = std::get<MarketDepthL2>(decode_ok(payload({"13", "1", "7", "0",
                                                           "AR\xff"
                                                           "CA",
                                                           "0", "0", "1", "1", "1"}),
                                                  176));
  // The single byte 0xFF turns into the three bytes of U+FFFD, and the letters on both sides of it
  // are kept.
  EXPECT_EQ(bad_mm.market_maker,
            "AR\xef\xbf\xbd"
            "CA");
  // Empty accounts drop out of the list; operation and side pass through unchecked.
  EXPECT_EQ(decode_ok(payload({"15", "1", "DU1,,DU2,"}), 176),
            (ServerMessage{ManagedAccounts{{"DU1", "DU2"}}}));
  auto odd =
      std::get<MarketDepth>(decode_ok(payload({"12", "1", "7", "0", "7", "2", "1", "1"}), 176));
  // Other rows here use operations 0 to 2 and sides 0 and 1. Since 7 and 2 come through as sent,
  // code that applies depth rows must check the range itself before using either as an index or a
  // case.
  EXPECT_EQ(odd.operation, 7);
  EXPECT_EQ(odd.side, 2);
}

}  // namespace
}  // namespace quelmir::ibkr::codec
