/*
 * Plain value types for the answer to a contract lookup, with no behaviour beyond field-by-field
 * equality. ContractDetails is the whole record and travels inside ContractData next to its
 * request id. It owns its strings and lists, so it does not depend on the frame it was decoded
 * from. Parts that depend on the server version keep their defaults when the version is too old to
 * send them.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quelmir/ibkr/codec/contract.hpp"

namespace quelmir::ibkr::codec {

// Shared by two lists: in ineligibility_reasons the tag holds the reason's id and the value its
// description.
struct TagValue {
  std::string tag;
  std::string value;

  friend bool operator==(const TagValue&, const TagValue&) = default;
};

// Sent only for secType FUND from server version 179.
struct FundData {
  std::string fund_name;
  std::string fund_family;
  std::string fund_type;
  std::string fund_front_load;
  std::string fund_back_load;
  std::string fund_back_load_time_interval;
  std::string fund_management_fee;
  bool fund_closed = false;
  bool fund_closed_for_new_investors = false;
  bool fund_closed_for_new_money = false;
  std::string fund_notify_amount;
  std::string fund_minimum_initial_purchase;
  std::string fund_subsequent_minimum_purchase;
  std::string fund_blue_sky_states;
  std::string fund_blue_sky_territories;
  std::string fund_distribution_policy_indicator;
  std::string fund_asset_type;

  friend bool operator==(const FundData&, const FundData&) = default;
};

// One CONTRACT_DATA record, fields in wire order.
struct ContractDetails {
  std::string symbol;
  std::string sec_type;
  std::string last_trade_date_or_contract_month;  // may hold "date time zone"
  std::string last_trade_date;                    // from 182
  double strike = 0;
  std::string right;
  std::string exchange;
  std::string currency;
  std::string local_symbol;
  std::string market_name;
  std::string trading_class;
  std::int32_t con_id = 0;
  double min_tick = 0;
  std::string multiplier;
  std::string order_types;
  std::string valid_exchanges;
  std::int32_t price_magnifier = 0;
  std::int32_t under_con_id = 0;
  // Decoding cuts this, industry and category to kShownNameLimit (256) characters, so a longer
  // name does not survive a round trip unchanged.
  std::string long_name;  // \u-escaped on the wire
  std::string primary_exchange;
  std::string contract_month;
  std::string industry;
  std::string category;
  std::string subcategory;
  std::string time_zone_id;
  std::string trading_hours;
  std::string liquid_hours;
  std::string ev_rule;
  double ev_multiplier = 0;
  std::vector<TagValue> sec_id_list;
  std::int32_t agg_group = 0;
  std::string under_symbol;
  std::string under_sec_type;
  std::string market_rule_ids;
  std::string real_expiration_date;
  std::string stock_type;
  // Test with std::isnan, since NaN equals nothing; 0 is a value, not the unset mark.
  double min_size = 0;  // NaN when unset
  double size_increment = 0;
  double suggested_size_increment = 0;
  // An absent block differs from a present one whose fields are all empty, also under ==.
  std::optional<FundData> fund;                 // from 179, only when sec_type is "FUND"
  // Below 186 this stays empty, so an empty list alone does not prove the contract eligible.
  std::vector<TagValue> ineligibility_reasons;  // from 186: (id, description)

  // Lists compare in order, and a NaN min_size makes a record unequal even to its own copy.
  friend bool operator==(const ContractDetails&, const ContractDetails&) = default;
};

}  // namespace quelmir::ibkr::codec
