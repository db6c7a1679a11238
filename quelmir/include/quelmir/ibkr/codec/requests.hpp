#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "quelmir/ibkr/codec/contract.hpp"
#include "quelmir/ibkr/codec/message_ids.hpp"
#include "quelmir/result.hpp"

namespace quelmir::ibkr::codec {

struct StartApi {
  std::int32_t client_id = 0;
  std::string optional_capabilities;

  friend bool operator==(const StartApi&, const StartApi&) = default;
};

struct ReqContractData {
  std::int32_t req_id = 0;
  Contract contract;

  friend bool operator==(const ReqContractData&, const ReqContractData&) = default;
};

struct ReqMktDepth {
  std::int32_t req_id = 0;
  Contract contract;
  std::int32_t num_rows = 0;
  bool is_smart_depth = false;
  std::string mkt_depth_options;  // "tag=value;" pairs; clients send it empty

  friend bool operator==(const ReqMktDepth&, const ReqMktDepth&) = default;
};

struct CancelMktDepth {
  std::int32_t req_id = 0;
  bool is_smart_depth = false;

  friend bool operator==(const CancelMktDepth&, const CancelMktDepth&) = default;
};

struct ReqTickByTickData {
  std::int32_t req_id = 0;
  Contract contract;
  std::string tick_type;  // "Last", "AllLast", "BidAsk", "MidPoint" (case-sensitive)
  std::int32_t number_of_ticks = 0;
  bool ignore_size = false;

  friend bool operator==(const ReqTickByTickData&, const ReqTickByTickData&) = default;
};

// A quote line: top of book and the day's figures, streamed until CancelMktData.
struct ReqMktData {
  std::int32_t req_id = 0;
  Contract contract;
  std::string generic_ticks;  // comma list of generic tick ids, e.g. "233" for RT_VOLUME
  bool snapshot = false;
  bool regulatory_snapshot = false;
  std::string mkt_data_options;  // "tag=value;" pairs; clients send it empty

  friend bool operator==(const ReqMktData&, const ReqMktData&) = default;
};

struct CancelMktData {
  std::int32_t req_id = 0;

  friend bool operator==(const CancelMktData&, const CancelMktData&) = default;
};

// 1 live, 2 frozen, 3 delayed, 4 delayed frozen; holds for the quote requests that follow on
// this connection.
struct ReqMarketDataType {
  std::int32_t market_data_type = 1;

  friend bool operator==(const ReqMarketDataType&, const ReqMarketDataType&) = default;
};

// Asks the gateway for its clock; any answer proves the link alive.
struct ReqCurrentTime {
  friend bool operator==(const ReqCurrentTime&, const ReqCurrentTime&) = default;
};

struct CancelTickByTickData {
  std::int32_t req_id = 0;

  friend bool operator==(const CancelTickByTickData&, const CancelTickByTickData&) = default;
};

// A request id this codec does not model; the frame is skipped whole.
struct UnknownRequest {
  std::int32_t id = 0;

  friend bool operator==(const UnknownRequest&, const UnknownRequest&) = default;
};

using ClientRequest = std::variant<StartApi, ReqContractData, ReqMktDepth, CancelMktDepth,
                                   ReqTickByTickData, CancelTickByTickData, ReqCurrentTime,
                                   ReqMktData, CancelMktData, ReqMarketDataType, UnknownRequest>;

// Client role: one whole frame (length prefix included) in the layout of `server_version`.
std::string encode_request(const StartApi& request, int server_version);
std::string encode_request(const ReqContractData& request, int server_version);
std::string encode_request(const ReqMktDepth& request, int server_version);
std::string encode_request(const CancelMktDepth& request, int server_version);
std::string encode_request(const ReqTickByTickData& request, int server_version);
std::string encode_request(const CancelTickByTickData& request, int server_version);
std::string encode_request(const ReqCurrentTime& request, int server_version);
std::string encode_request(const ReqMktData& request, int server_version);
std::string encode_request(const CancelMktData& request, int server_version);
std::string encode_request(const ReqMarketDataType& request, int server_version);

// Server role: decodes the payload of one client frame.
Result<ClientRequest> decode_client_request(std::string_view payload, int server_version);

}  // namespace quelmir::ibkr::codec
