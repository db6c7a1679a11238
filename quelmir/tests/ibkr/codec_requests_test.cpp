/*
 * Checks the client-request codec in both directions against payloads written out field by field.
 * Each row of the table is encoded at its server version and compared with the framed payload,
 * then the bare payload is decoded at the same version and must give back the same request. The
 * remaining tests feed the decoder what the table does not cover: an option contract, shorter or
 * older forms of a request, an id it does not know, and broken fields whose error text must match
 * exactly. Encoding yields a frame while decoding takes only the payload, so the two sides never
 * use the same bytes.
 */
#include <gtest/gtest.h>

#include "codec_test_support.hpp"
#include "quelmir/ibkr/codec/requests.hpp"

namespace quelmir::ibkr::codec {
namespace {

using testing::frame;
using testing::payload;
using testing::readable;

// The request, the versions it is checked at, and its exact payload there.
struct Row {
  ClientRequest request;
  int version;
  // Payload only, without the frame's length prefix; the test adds it through frame() before
  // comparing with the encoder's output.
  std::string bytes;
};

// A future's month as the lookup gives it back; every request of its feed names it so.
Contract es_march_2027() {
  Contract contract;
  // A non-zero id must show up in the contract's first field, where the stock rows have "0".
  contract.con_id = 495512563;
  contract.symbol = "ES";
  contract.sec_type = "FUT";
  contract.last_trade_date_or_contract_month = "20270319";
  contract.multiplier = "50";
  contract.exchange = "CME";
  contract.currency = "USD";
  contract.local_symbol = "ESH7";
  contract.trading_class = "ES";
  return contract;
}

// The lookup of "/ES": every live month of the root at one exchange.
Contract es_at_cme() {
  // con_id and the contract month stay unset, so the payload carries "0" and an empty field in
  // their places.
  Contract contract;
  contract.symbol = "ES";
  contract.sec_type = "FUT";
  contract.exchange = "CME";
  contract.currency = "USD";
  return contract;
}

// Versions are picked around changes of layout: the same contract lookup has 18 fields at 164 and
// 175 but 19 from 176 on. Requests listed at two versions with equal bytes pin that nothing
// changes between them.
std::vector<Row> rows() {
  const Contract aapl = stock_contract("AAPL");
  const Contract esh7 = es_march_2027();
  // An unset con_id is written as "0" but an unset strike as an empty field, and booleans as "1"
  // or "0". The tick-by-tick requests (97 and 98) have the request id straight after the message
  // id, where the others have a message version in between.
  return {
      {StartApi{28, ""}, 176, payload({"71", "2", "28", ""})},
      {ReqContractData{9000, aapl}, 164,
       payload({"9", "8", "9000", "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "",
                "0", "", ""})},
      {ReqContractData{9000, aapl}, 175,
       payload({"9", "8", "9000", "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "",
                "0", "", ""})},
      // issuerId from 176
      {ReqContractData{9000, aapl}, 176,
       payload({"9", "8", "9000", "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "",
                "0", "", "", ""})},
      {ReqContractData{9000, aapl}, 200,
       payload({"9", "8", "9000", "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "",
                "0", "", "", ""})},
      {ReqMktDepth{7, aapl, 20, true, ""}, 164,
       payload({"10", "5", "7", "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "",
                "20", "1", ""})},
      {ReqMktDepth{7, aapl, 20, true, ""}, 200,
       payload({"10", "5", "7", "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "",
                "20", "1", ""})},
      {CancelMktDepth{7, true}, 176, payload({"11", "1", "7", "1"})},
      {ReqTickByTickData{8, aapl, "AllLast", 0, false}, 176,
       payload({"97", "8", "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "",
                "AllLast", "0", "0"})},
      {CancelTickByTickData{8}, 200, payload({"98", "8"})},
      {ReqCurrentTime{}, 200, payload({"49", "1"})},
      {ReqMktData{5, aapl, "233", false, false, ""}, 164,
       payload({"1",     "11", "5",   "0", "AAPL", "STK", "",    "",  "",  "",
                "SMART", "",   "USD", "",  "",     "0",   "233", "0", "0", ""})},
      {ReqMktData{5, aapl, "", false, false, ""}, 200,
       payload({"1",     "11", "5",   "0", "AAPL", "STK", "", "",  "",  "",
                "SMART", "",   "USD", "",  "",     "0",   "", "0", "0", ""})},
      {ReqMktData{6, aapl, "", true, true, ""}, 176,
       payload({"1",     "11", "6",   "0", "AAPL", "STK", "", "",  "",  "",
                "SMART", "",   "USD", "",  "",     "0",   "", "1", "1", ""})},
      {CancelMktData{5}, 176, payload({"2", "2", "5"})},
      {ReqMarketDataType{3}, 164, payload({"59", "1", "3"})},
      {ReqMarketDataType{1}, 200, payload({"59", "1", "1"})},
      // A future: the same fields, as @stoqey/ib writes them (conformance.test.mjs).
      {ReqContractData{9001, es_at_cme()}, 193,
       payload({"9", "8", "9001", "0", "ES", "FUT", "", "", "", "", "CME", "", "USD", "", "", "0",
                "", "", ""})},
      {ReqMktDepth{7, esh7, 20, false, ""}, 164,
       payload({"10", "5", "7", "495512563", "ES", "FUT", "20270319", "", "", "50", "CME", "",
                "USD", "ESH7", "ES", "20", "0", ""})},
      {ReqMktDepth{7, esh7, 20, false, ""}, 193,
       payload({"10", "5", "7", "495512563", "ES", "FUT", "20270319", "", "", "50", "CME", "",
                "USD", "ESH7", "ES", "20", "0", ""})},
      {CancelMktDepth{7, false}, 193, payload({"11", "1", "7", "0"})},
      {ReqTickByTickData{8, esh7, "AllLast", 0, false}, 193,
       payload({"97", "8", "495512563", "ES", "FUT", "20270319", "", "", "50", "CME", "", "USD",
                "ESH7", "ES", "AllLast", "0", "0"})},
      {ReqMktData{5, esh7, "233", false, false, ""}, 193,
       payload({"1",   "11", "5",   "495512563", "ES", "FUT", "20270319", "",  "",  "50",
                "CME", "",   "USD", "ESH7",      "ES", "0",   "233",      "0", "0", ""})},
  };
}

TEST(Requests, EncodeToExactBytesAndDecodeBack) {
  for (const auto& row : rows()) {
    // Names the row in any failure below, since all rows share the same assertions.
    SCOPED_TRACE(readable(row.bytes) + " at " + std::to_string(row.version));
    const auto encoded = std::visit(
        [&](const auto& r) -> std::string {
          // std::visit instantiates the lambda for every alternative of the variant, so this
          // branch keeps encode_request from being called with an UnknownRequest. The table has no
          // such row.
          if constexpr (std::is_same_v<std::decay_t<decltype(r)>, UnknownRequest>) {
            return {};
          } else {
            return encode_request(r, row.version);
          }
        },
        row.request);
    // Both sides go through readable() so that a mismatch prints fields separated by '|' instead
    // of raw NUL bytes.
    EXPECT_EQ(readable(encoded), readable(frame(row.bytes)));

    auto decoded = decode_client_request(row.bytes, row.version);
    // The value may only be dereferenced after this check; a failure here ends the test, so later
    // rows are not run.
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_TRUE(*decoded == row.request);
  }
}

TEST(Requests, ServerDecodesAnOptionContractAndOptionalCapabilities) {
  // Starting from the stock keeps its exchange and currency; only the fields that make it an
  // option are replaced.
  Contract option = stock_contract("AAPL");
  option.sec_type = "OPT";
  option.strike = 187.5;
  option.right = "C";
  option.last_trade_date_or_contract_month = "20250620";
  option.multiplier = "100";
  const ReqMktDepth request{3, option, 5, false, ""};
  const auto bytes = encode_request(request, 176);
  // The literal is split because "\0" directly followed by "1" would be read as the octal escape
  // "\01". The explicit length, 1 + 5 + 1 = 7, is needed since a plain C string would end at the
  // first NUL. With a NUL on both sides the strike must be exactly "187.5", not part of a longer
  // number.
  EXPECT_NE(bytes.find(std::string("\0"
                                   "187.5\0",
                                   7)),
            std::string::npos);
  // Drops the four-byte length prefix, because the decoder expects the payload alone.
  auto decoded = decode_client_request(bytes.substr(4), 176);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(std::get<ReqMktDepth>(*decoded), request);

  // @stoqey/ib cancels a quote line with version 1 where IB's clients send 2; the id is read alike.
  auto cancel = decode_client_request(payload({"2", "1", "5"}), 193);
  ASSERT_TRUE(cancel.ok()) << cancel.error().message;
  EXPECT_EQ(std::get<CancelMktData>(*cancel), CancelMktData{5});

  // Clients of servers before 72 send START_API without capabilities.
  auto old = decode_client_request(payload({"71", "2", "5"}), 176);
  ASSERT_TRUE(old.ok()) << old.error().message;
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // inside the braces.
  EXPECT_EQ(std::get<StartApi>(*old), (StartApi{5, ""}));
}

TEST(Requests, ServerSkipsUnknownRequestsAndNamesBadFields) {
  auto unknown = decode_client_request(payload({"8", "1", "1"}), 176);  // REQ_IDS
  // An unknown id is a successful decode that carries the id, not an error, so a server can tell
  // it from a malformed message and pass over it.
  ASSERT_TRUE(unknown.ok());
  EXPECT_EQ(std::get<UnknownRequest>(*unknown).id, 8);

  struct Case {
    std::string bytes;
    std::string error;
  };
  // The field count in a "missing" error includes the message id and version: "11", "1", "7" ends
  // after 3 fields. When the id itself cannot be read there is no request to name, so the text
  // says "a client request" instead.
  const Case cases[] = {
      {payload({"11", "1", "x", "1"}), "malformed field 'reqId' in CANCEL_MKT_DEPTH: 'x'"},
      {payload({"11", "1", "7"}),
       "missing field 'isSmartDepth' in CANCEL_MKT_DEPTH (message ends after 3 fields)"},
      {payload({"10", "5", "7", "0", "AAPL", "STK", "", "abc", "", "", "SMART", "", "USD", "", "",
                "20", "1", ""}),
       "malformed field 'strike' in REQ_MKT_DEPTH: 'abc'"},
      {payload({"1", "11", "5", "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "", "0",
                "233", "0"}),
       "missing field 'regulatorySnapshot' in REQ_MKT_DATA (message ends after 18 fields)"},
      {payload({"59", "1", "delayed"}),
       "malformed field 'marketDataType' in REQ_MARKET_DATA_TYPE: 'delayed'"},
      {payload({"ten"}), "malformed field 'message id' in a client request: 'ten'"},
      {"", "missing field 'message id' in a client request (message ends after 0 fields)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(readable(c.bytes));
    auto decoded = decode_client_request(c.bytes, 176);
    // Must hold before error() is read, and stops the test if a broken payload is accepted.
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message, c.error);
  }
}

}  // namespace
}  // namespace quelmir::ibkr::codec
