/*
 * Maps request and message ids to upper-case names. The decoders cast whatever integer arrived to
 * the enum and pass the name to their reader before reading the other fields, so an id without a
 * case is ordinary input here and gets a fallback text. Both overloads return views of string
 * literals, so the result stays valid for the whole run and nothing is allocated.
 */
#include "quelmir/ibkr/codec/message_ids.hpp"

namespace quelmir::ibkr::codec {

std::string_view name_of(RequestId id) {
  switch (id) {
    case RequestId::req_mkt_data:
      return "REQ_MKT_DATA";
    case RequestId::cancel_mkt_data:
      return "CANCEL_MKT_DATA";
    case RequestId::req_market_data_type:
      return "REQ_MARKET_DATA_TYPE";
    case RequestId::req_contract_data:
      return "REQ_CONTRACT_DATA";
    case RequestId::req_current_time:
      return "REQ_CURRENT_TIME";
    case RequestId::req_mkt_depth:
      return "REQ_MKT_DEPTH";
    case RequestId::cancel_mkt_depth:
      return "CANCEL_MKT_DEPTH";
    case RequestId::start_api:
      return "START_API";
    case RequestId::req_tick_by_tick_data:
      return "REQ_TICK_BY_TICK_DATA";
    case RequestId::cancel_tick_by_tick_data:
      return "CANCEL_TICK_BY_TICK_DATA";
  }
  // Reached by an id that matches no case. It stands after the switch and not in a default, so a
  // compiler that checks enum switches can still warn when a new enumerator has no name.
  return "unknown request";
}

std::string_view name_of(MessageId id) {
  switch (id) {
    case MessageId::tick_price:
      return "TICK_PRICE";
    case MessageId::tick_size:
      return "TICK_SIZE";
    case MessageId::tick_generic:
      return "TICK_GENERIC";
    case MessageId::tick_string:
      return "TICK_STRING";
    case MessageId::tick_snapshot_end:
      return "TICK_SNAPSHOT_END";
    case MessageId::market_data_type:
      return "MARKET_DATA_TYPE";
    case MessageId::tick_req_params:
      return "TICK_REQ_PARAMS";
    case MessageId::err_msg:
      return "ERR_MSG";
    case MessageId::next_valid_id:
      return "NEXT_VALID_ID";
    case MessageId::contract_data:
      return "CONTRACT_DATA";
    case MessageId::market_depth:
      return "MARKET_DEPTH";
    case MessageId::market_depth_l2:
      return "MARKET_DEPTH_L2";
    case MessageId::managed_accts:
      return "MANAGED_ACCTS";
    case MessageId::current_time:
      return "CURRENT_TIME";
    case MessageId::contract_data_end:
      return "CONTRACT_DATA_END";
    case MessageId::tick_by_tick:
      return "TICK_BY_TICK";
  }
  return "unknown message";
}

}  // namespace quelmir::ibkr::codec
