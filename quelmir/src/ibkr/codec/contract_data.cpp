/*
 * Describes the fields of a CONTRACT_DATA message once, for reading and for writing. The Io type
 * decides the direction: FieldDecoder fills a ContractData, FieldEncoder reads a const one, and
 * both walk the same list, so the two cannot drift apart. The server version, and for funds the
 * security type, decide which optional fields are on the wire.
 */
#include "contract_data.hpp"

#include "field_decoder.hpp"
#include "field_encoder.hpp"
#include "quelmir/ibkr/codec/versions.hpp"

namespace quelmir::ibkr::codec::detail {

namespace {

constexpr std::string_view kFundSecType = "FUND";

// Both conditions must hold. The comparison is exact, so "fund" in lower case has no fund block.
bool has_fund_data(const std::string& sec_type, int server_version) {
  return server_version >= min_server_version::fund_data_fields && sec_type == kFundSecType;
}

template <class Io>
void pairs(Io& io, std::string_view count_field, std::string_view first, std::string_view second,
           Target<Io, std::vector<TagValue>>& items) {
  // The 2 is the number of fields each item takes, and must match the calls in the lambda. A list
  // of three pairs is the count followed by six fields.
  io.list(count_field, 2, items, [&](auto& item) {
    io.text(first, item.tag);
    io.text(second, item.value);
  });
}

// The block is all or nothing: 17 fields in this order, with no count or version test of their
// own.
template <class Io>
void fund_fields(Io& io, Target<Io, FundData>& f) {
  io.text("fundName", f.fund_name);
  io.text("fundFamily", f.fund_family);
  io.text("fundType", f.fund_type);
  io.text("fundFrontLoad", f.fund_front_load);
  io.text("fundBackLoad", f.fund_back_load);
  io.text("fundBackLoadTimeInterval", f.fund_back_load_time_interval);
  io.text("fundManagementFee", f.fund_management_fee);
  io.boolean("fundClosed", f.fund_closed);
  io.boolean("fundClosedForNewInvestors", f.fund_closed_for_new_investors);
  io.boolean("fundClosedForNewMoney", f.fund_closed_for_new_money);
  io.text("fundNotifyAmount", f.fund_notify_amount);
  io.text("fundMinimumInitialPurchase", f.fund_minimum_initial_purchase);
  io.text("fundSubsequentMinimumPurchase", f.fund_subsequent_minimum_purchase);
  io.text("fundBlueSkyStates", f.fund_blue_sky_states);
  io.text("fundBlueSkyTerritories", f.fund_blue_sky_territories);
  io.text("fundDistributionPolicyIndicator", f.fund_distribution_policy_indicator);
  io.text("fundAssetType", f.fund_asset_type);
}

}  // namespace

// Strictly in wire order: the secIdList count shifts every field after it.
template <class Io>
void fields(Io& io, Target<Io, ContractData>& m, int server_version) {
  io.id(MessageId::contract_data);
  io.int32("reqId", m.req_id);
  auto& d = m.details;
  io.text("symbol", d.symbol);
  io.text("secType", d.sec_type);
  io.text("lastTradeDateOrContractMonth", d.last_trade_date_or_contract_month);
  // An older server does not send this field. Reading it regardless would take the strike as the
  // date and shift everything after it by one.
  if (server_version >= min_server_version::last_trade_date) {
    io.text("lastTradeDate", d.last_trade_date);
  }
  io.real("strike", d.strike);
  io.text("right", d.right);
  io.text("exchange", d.exchange);
  io.text("currency", d.currency);
  io.text("localSymbol", d.local_symbol);
  io.text("marketName", d.market_name);
  io.text("tradingClass", d.trading_class);
  io.int32("conId", d.con_id);
  io.real("minTick", d.min_tick);
  io.text("multiplier", d.multiplier);
  io.text("orderTypes", d.order_types);
  io.text("validExchanges", d.valid_exchanges);
  io.int32("priceMagnifier", d.price_magnifier);
  io.int32("underConId", d.under_con_id);
  // Of all the texts here only this one goes through the escaping variant.
  io.escaped_text("longName", d.long_name, kShownNameLimit);
  io.text("primaryExchange", d.primary_exchange);
  io.text("contractMonth", d.contract_month);
  io.text("industry", d.industry, kShownNameLimit);
  io.text("category", d.category, kShownNameLimit);
  io.text("subcategory", d.subcategory);
  io.text("timeZoneId", d.time_zone_id);
  io.text("tradingHours", d.trading_hours);
  io.text("liquidHours", d.liquid_hours);
  io.text("evRule", d.ev_rule);
  io.real("evMultiplier", d.ev_multiplier);
  pairs(io, "secIdListCount", "secIdTag", "secIdValue", d.sec_id_list);
  io.int32("aggGroup", d.agg_group);
  io.text("underSymbol", d.under_symbol);
  io.text("underSecType", d.under_sec_type);
  io.text("marketRuleIds", d.market_rule_ids);
  io.text("realExpirationDate", d.real_expiration_date);
  io.text("stockType", d.stock_type);
  io.decimal("minSize", d.min_size);
  io.decimal("sizeIncrement", d.size_increment);
  io.decimal("suggestedSizeIncrement", d.suggested_size_increment);
  // When decoding, d.sec_type was filled near the top of this same call, so the test works only
  // because secType comes earlier on the wire. The block also has to stay ahead of the
  // ineligibility reasons, whose count would otherwise be read from a fund field.
  if (has_fund_data(d.sec_type, server_version)) fund_fields(io, io.present(d.fund));
  if (server_version >= min_server_version::ineligibility_reasons) {
    pairs(io, "ineligibilityReasonCount", "ineligibilityReasonId", "description",
          d.ineligibility_reasons);
  }
}

// The template body is visible only in this file, so these two instantiations are what other files
// link against. Another Io type needs its own line here.
template void fields<FieldDecoder>(FieldDecoder&, ContractData&, int);
template void fields<FieldEncoder>(FieldEncoder&, const ContractData&, int);

}  // namespace quelmir::ibkr::codec::detail
