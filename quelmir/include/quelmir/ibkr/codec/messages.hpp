#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quelmir/ibkr/codec/contract_details.hpp"
#include "quelmir/ibkr/codec/message_ids.hpp"
#include "quelmir/ibkr/codec/versions.hpp"
#include "quelmir/result.hpp"
#include "quelmir/socket_order.hpp"

namespace quelmir::ibkr::codec {

struct NextValidId {
  std::int32_t order_id = 0;

  friend bool operator==(const NextValidId&, const NextValidId&) = default;
};

struct ManagedAccounts {
  std::vector<std::string> accounts;  // the comma list, empty items dropped

  friend bool operator==(const ManagedAccounts&, const ManagedAccounts&) = default;
};

// ERR_MSG: errors, warnings (2100-2199) and notices. id -1 = not tied to a request.
struct ErrorMessage {
  std::int32_t id = -1;
  std::int32_t code = 0;
  std::string text;
  std::string advanced_order_reject_json;  // from 166
  std::int64_t error_time_ms = 0;          // from 194, ms since the Unix epoch

  friend bool operator==(const ErrorMessage&, const ErrorMessage&) = default;
};

struct ContractData {
  std::int32_t req_id = 0;
  ContractDetails details;

  friend bool operator==(const ContractData&, const ContractData&) = default;
};

struct ContractDataEnd {
  std::int32_t req_id = 0;

  friend bool operator==(const ContractDataEnd&, const ContractDataEnd&) = default;
};

// position = row within its side; operation 0 insert, 1 update, 2 delete; side 0 ask, 1 bid.
// Values outside those ranges are passed on as received: what they mean is the caller's call.
struct MarketDepth {
  std::int32_t req_id = 0;
  std::int32_t position = 0;
  std::int32_t operation = 0;
  std::int32_t side = 0;
  double price = 0;
  double size = 0;        // NaN when the server left it unset
  SocketOrder arrival{};  // set by the client as the message is routed, not by the decoder

  friend bool operator==(const MarketDepth&, const MarketDepth&) = default;
};

struct MarketDepthL2 {
  std::int32_t req_id = 0;
  std::int32_t position = 0;
  std::string market_maker;  // with SMART depth: the exchange holding the quote
  std::int32_t operation = 0;
  std::int32_t side = 0;
  double price = 0;
  double size = 0;
  bool is_smart_depth = false;
  SocketOrder arrival{};  // set by the client as the message is routed, not by the decoder

  friend bool operator==(const MarketDepthL2&, const MarketDepthL2&) = default;
};

enum class TickByTickType : std::int32_t { last = 1, all_last = 2, bid_ask = 3, mid_point = 4 };

// TICK_BY_TICK of type Last or AllLast: one trade.
struct TickByTickTrade {
  std::int32_t req_id = 0;
  TickByTickType tick_type = TickByTickType::all_last;
  std::int64_t time = 0;  // Unix seconds
  double price = 0;
  double size = 0;
  std::int32_t mask = 0;  // bit 0 past limit, bit 1 unreported
  std::string exchange;
  std::string special_conditions;
  SocketOrder arrival{};  // set by the client as the message is routed, not by the decoder

  friend bool operator==(const TickByTickTrade&, const TickByTickTrade&) = default;
};

struct TickByTickBidAsk {
  std::int32_t req_id = 0;
  std::int64_t time = 0;
  double bid_price = 0;
  double ask_price = 0;
  double bid_size = 0;
  double ask_size = 0;
  std::int32_t mask = 0;  // bit 0 bid past low, bit 1 ask past high

  friend bool operator==(const TickByTickBidAsk&, const TickByTickBidAsk&) = default;
};

struct TickByTickMidPoint {
  std::int32_t req_id = 0;
  std::int64_t time = 0;
  double mid_point = 0;

  friend bool operator==(const TickByTickMidPoint&, const TickByTickMidPoint&) = default;
};

// Top of book. tick_type says what a value is (1 bid, 2 ask, 4 last, 6 high, 7 low, 9 prior
// close, 14 open; 66 to 76 their delayed forms); types outside the ones a reader knows are
// passed on as received.
struct TickPrice {
  std::int32_t req_id = 0;
  std::int32_t tick_type = 0;
  double price = 0;
  double size = 0;             // for bid, ask and last the size that goes with the price; NaN unset
  std::int32_t attr_mask = 0;  // bit 0 can auto-execute, bit 1 past limit, bit 2 pre-open

  friend bool operator==(const TickPrice&, const TickPrice&) = default;
};

// 0 bid size, 3 ask size, 5 last size, 8 day volume; 69, 70, 71, 74 their delayed forms.
struct TickSize {
  std::int32_t req_id = 0;
  std::int32_t tick_type = 0;
  double size = 0;  // NaN when the server left it unset

  friend bool operator==(const TickSize&, const TickSize&) = default;
};

// A number that is neither a price nor a size: 49 halted (0 no, 1 general, 2 volatility).
struct TickGeneric {
  std::int32_t req_id = 0;
  std::int32_t tick_type = 0;
  double value = 0;

  friend bool operator==(const TickGeneric&, const TickGeneric&) = default;
};

// A text value: 45 last timestamp (Unix seconds), 48 RT_VOLUME
// ("price;size;ms-epoch;total volume;VWAP;single-trade flag").
struct TickString {
  std::int32_t req_id = 0;
  std::int32_t tick_type = 0;
  std::string value;

  friend bool operator==(const TickString&, const TickString&) = default;
};

// Every tick of a snapshot request has been sent.
struct TickSnapshotEnd {
  std::int32_t req_id = 0;

  friend bool operator==(const TickSnapshotEnd&, const TickSnapshotEnd&) = default;
};

// The kind of data a quote request is served with: 1 live, 2 frozen, 3 delayed, 4 delayed frozen.
struct MarketDataType {
  std::int32_t req_id = 0;
  std::int32_t market_data_type = 0;

  friend bool operator==(const MarketDataType&, const MarketDataType&) = default;
};

// Sent once after a quote request is accepted.
struct TickReqParams {
  std::int32_t req_id = 0;
  double min_tick = 0;
  std::string bbo_exchange;
  std::int32_t snapshot_permissions = 0;

  friend bool operator==(const TickReqParams&, const TickReqParams&) = default;
};

// The gateway's clock, the answer to ReqCurrentTime.
struct CurrentTime {
  std::int64_t time = 0;  // Unix seconds

  friend bool operator==(const CurrentTime&, const CurrentTime&) = default;
};

// A message id this codec does not model: the frame is skipped whole, the stream stays in sync.
struct Unknown {
  std::int32_t id = 0;

  friend bool operator==(const Unknown&, const Unknown&) = default;
};

using ServerMessage =
    std::variant<ErrorMessage, NextValidId, ManagedAccounts, ContractData, ContractDataEnd,
                 MarketDepth, MarketDepthL2, TickByTickTrade, TickByTickBidAsk, TickByTickMidPoint,
                 CurrentTime, TickPrice, TickSize, TickGeneric, TickString, TickSnapshotEnd,
                 MarketDataType, TickReqParams, Unknown>;

// Client role: decodes one frame payload in the layout of the negotiated `server_version`
// (kMinServerVersion..kMaxServerVersion; other versions are refused).
Result<ServerMessage> decode_server_message(std::string_view payload, int server_version);

// The request a payload that does not decode answers, when its request id field could still be
// read before the fault: who must be told that one of their messages was lost.
std::optional<std::int32_t> request_id_of_unreadable(std::string_view payload, int server_version);

// Server role: one whole frame (length prefix included). Unknown cannot be encoded and gives
// an empty string.
std::string encode_server_message(const ServerMessage& message, int server_version);

}  // namespace quelmir::ibkr::codec
