#pragma once

#include <string_view>

namespace quelmir::ibkr::codec {

// Ids of the requests a client sends (field 0 of every client frame).
enum class RequestId : int {
  req_mkt_data = 1,
  cancel_mkt_data = 2,
  req_contract_data = 9,
  req_current_time = 49,
  req_mkt_depth = 10,
  cancel_mkt_depth = 11,
  req_market_data_type = 59,
  start_api = 71,
  req_tick_by_tick_data = 97,
  cancel_tick_by_tick_data = 98,
};

// Ids of the messages a server sends (field 0 of every server frame after the handshake).
enum class MessageId : int {
  tick_price = 1,
  tick_size = 2,
  err_msg = 4,
  next_valid_id = 9,
  contract_data = 10,
  market_depth = 12,
  market_depth_l2 = 13,
  managed_accts = 15,
  tick_generic = 45,
  tick_string = 46,
  current_time = 49,
  contract_data_end = 52,
  tick_snapshot_end = 57,
  market_data_type = 58,
  tick_req_params = 81,
  tick_by_tick = 99,
};

// Names as error texts and logs show them ("REQ_MKT_DEPTH", "MARKET_DEPTH_L2").
std::string_view name_of(RequestId id);
std::string_view name_of(MessageId id);

}  // namespace quelmir::ibkr::codec
