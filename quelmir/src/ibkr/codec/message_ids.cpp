/*
 * Gives request and message ids the names shown in error texts. The switches have no default, so a
 * compiler that warns about unhandled enumerators can point out an id added without a name.
 */
#include "quelmir/ibkr/codec/message_ids.hpp"

namespace quelmir::ibkr::codec {

std::string_view name_of(RequestId id) {
  switch (id) {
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
  return "unknown request";
}

std::string_view name_of(MessageId id) {
  switch (id) {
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
  // Reached in normal use: read_server_message casts the number it received and asks for its name
  // before knowing whether the id is one it handles.
  return "unknown message";
}

}  // namespace quelmir::ibkr::codec
