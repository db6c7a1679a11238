#pragma once

namespace quelmir::ibkr::codec {

// Server versions of the TWS text protocol this codec speaks. From 201 on the gateway switches
// message ids to binary and payloads to protobuf, so 200 is the ceiling of the text codec.
inline constexpr int kAdvertisedMinVersion = 100;
inline constexpr int kMinServerVersion = 164;  // SIZE_RULES: CONTRACT_DATA loses its version field
inline constexpr int kMaxServerVersion = 200;

// Thresholds at which the fields of our messages change.
namespace min_server_version {
inline constexpr int advanced_order_reject = 166;  // ERR_MSG gains advancedOrderRejectJson
inline constexpr int bond_issuer_id = 176;         // REQ_CONTRACT_DATA gains issuerId
inline constexpr int fund_data_fields = 179;       // CONTRACT_DATA of a FUND carries 17 more fields
inline constexpr int last_trade_date = 182;        // CONTRACT_DATA gains lastTradeDate
inline constexpr int ineligibility_reasons = 186;  // CONTRACT_DATA gains the ineligibility list
inline constexpr int error_time = 194;             // ERR_MSG drops its version, gains errorTime
}  // namespace min_server_version

}  // namespace quelmir::ibkr::codec
