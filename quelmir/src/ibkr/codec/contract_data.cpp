#include "contract_data.hpp"

#include "quelmir/ibkr/codec/versions.hpp"

namespace quelmir::ibkr::codec::detail {

namespace {

constexpr std::string_view kFundSecType = "FUND";

bool has_fund_data(const std::string& sec_type, int server_version) {
  return server_version >= min_server_version::fund_data_fields && sec_type == kFundSecType;
}

std::vector<TagValue> read_pairs(FieldReader& r, std::string_view count_field,
                                 std::string_view first, std::string_view second) {
  std::vector<TagValue> out;
  const std::size_t n = r.count(count_field, 2);
  out.reserve(n);
  for (std::size_t i = 0; i < n && !r.failed(); ++i) {
    TagValue item;
    item.tag = r.text(first);
    item.value = r.text(second);
    out.push_back(std::move(item));
  }
  return out;
}

void write_pairs(FieldWriter& w, const std::vector<TagValue>& pairs) {
  w.integer(static_cast<std::int64_t>(pairs.size()));
  for (const auto& p : pairs) w.text(p.tag).text(p.value);
}

FundData read_fund(FieldReader& r) {
  FundData f;
  f.fund_name = r.text("fundName");
  f.fund_family = r.text("fundFamily");
  f.fund_type = r.text("fundType");
  f.fund_front_load = r.text("fundFrontLoad");
  f.fund_back_load = r.text("fundBackLoad");
  f.fund_back_load_time_interval = r.text("fundBackLoadTimeInterval");
  f.fund_management_fee = r.text("fundManagementFee");
  f.fund_closed = r.boolean("fundClosed");
  f.fund_closed_for_new_investors = r.boolean("fundClosedForNewInvestors");
  f.fund_closed_for_new_money = r.boolean("fundClosedForNewMoney");
  f.fund_notify_amount = r.text("fundNotifyAmount");
  f.fund_minimum_initial_purchase = r.text("fundMinimumInitialPurchase");
  f.fund_subsequent_minimum_purchase = r.text("fundSubsequentMinimumPurchase");
  f.fund_blue_sky_states = r.text("fundBlueSkyStates");
  f.fund_blue_sky_territories = r.text("fundBlueSkyTerritories");
  f.fund_distribution_policy_indicator = r.text("fundDistributionPolicyIndicator");
  f.fund_asset_type = r.text("fundAssetType");
  return f;
}

void write_fund(FieldWriter& w, const FundData& f) {
  w.text(f.fund_name).text(f.fund_family).text(f.fund_type).text(f.fund_front_load);
  w.text(f.fund_back_load).text(f.fund_back_load_time_interval).text(f.fund_management_fee);
  w.boolean(f.fund_closed).boolean(f.fund_closed_for_new_investors);
  w.boolean(f.fund_closed_for_new_money).text(f.fund_notify_amount);
  w.text(f.fund_minimum_initial_purchase).text(f.fund_subsequent_minimum_purchase);
  w.text(f.fund_blue_sky_states).text(f.fund_blue_sky_territories);
  w.text(f.fund_distribution_policy_indicator).text(f.fund_asset_type);
}

}  // namespace

// Strictly in wire order: the secIdList count shifts every field after it.
ContractData read_contract_data(FieldReader& r, int server_version) {
  ContractData m;
  m.req_id = r.int32("reqId");
  ContractDetails& d = m.details;
  d.symbol = r.text("symbol");
  d.sec_type = r.text("secType");
  d.last_trade_date_or_contract_month = r.text("lastTradeDateOrContractMonth");
  if (server_version >= min_server_version::last_trade_date) {
    d.last_trade_date = r.text("lastTradeDate");
  }
  d.strike = r.real("strike");
  d.right = r.text("right");
  d.exchange = r.text("exchange");
  d.currency = r.text("currency");
  d.local_symbol = r.text("localSymbol");
  d.market_name = r.text("marketName");
  d.trading_class = r.text("tradingClass");
  d.con_id = r.int32("conId");
  d.min_tick = r.real("minTick");
  d.multiplier = r.text("multiplier");
  d.order_types = r.text("orderTypes");
  d.valid_exchanges = r.text("validExchanges");
  d.price_magnifier = r.int32("priceMagnifier");
  d.under_con_id = r.int32("underConId");
  d.long_name = r.escaped_text("longName", kShownNameLimit);
  d.primary_exchange = r.text("primaryExchange");
  d.contract_month = r.text("contractMonth");
  d.industry = r.text("industry", kShownNameLimit);
  d.category = r.text("category", kShownNameLimit);
  d.subcategory = r.text("subcategory");
  d.time_zone_id = r.text("timeZoneId");
  d.trading_hours = r.text("tradingHours");
  d.liquid_hours = r.text("liquidHours");
  d.ev_rule = r.text("evRule");
  d.ev_multiplier = r.real("evMultiplier");
  d.sec_id_list = read_pairs(r, "secIdListCount", "secIdTag", "secIdValue");
  d.agg_group = r.int32("aggGroup");
  d.under_symbol = r.text("underSymbol");
  d.under_sec_type = r.text("underSecType");
  d.market_rule_ids = r.text("marketRuleIds");
  d.real_expiration_date = r.text("realExpirationDate");
  d.stock_type = r.text("stockType");
  d.min_size = r.decimal("minSize");
  d.size_increment = r.decimal("sizeIncrement");
  d.suggested_size_increment = r.decimal("suggestedSizeIncrement");
  if (has_fund_data(d.sec_type, server_version)) d.fund = read_fund(r);
  if (server_version >= min_server_version::ineligibility_reasons) {
    d.ineligibility_reasons =
        read_pairs(r, "ineligibilityReasonCount", "ineligibilityReasonId", "description");
  }
  return m;
}

void write_contract_data(FieldWriter& w, const ContractData& m, int server_version) {
  const ContractDetails& d = m.details;
  w.integer(m.req_id).text(d.symbol).text(d.sec_type).text(d.last_trade_date_or_contract_month);
  if (server_version >= min_server_version::last_trade_date) w.text(d.last_trade_date);
  w.real(d.strike).text(d.right).text(d.exchange).text(d.currency).text(d.local_symbol);
  w.text(d.market_name).text(d.trading_class).integer(d.con_id).real(d.min_tick);
  w.text(d.multiplier).text(d.order_types).text(d.valid_exchanges);
  w.integer(d.price_magnifier).integer(d.under_con_id);
  w.escaped_text(d.long_name).text(d.primary_exchange).text(d.contract_month);
  w.text(d.industry).text(d.category).text(d.subcategory).text(d.time_zone_id);
  w.text(d.trading_hours).text(d.liquid_hours).text(d.ev_rule).real(d.ev_multiplier);
  write_pairs(w, d.sec_id_list);
  w.integer(d.agg_group).text(d.under_symbol).text(d.under_sec_type).text(d.market_rule_ids);
  w.text(d.real_expiration_date).text(d.stock_type);
  w.decimal(d.min_size).decimal(d.size_increment).decimal(d.suggested_size_increment);
  if (has_fund_data(d.sec_type, server_version)) write_fund(w, d.fund.value_or(FundData{}));
  if (server_version >= min_server_version::ineligibility_reasons) {
    write_pairs(w, d.ineligibility_reasons);
  }
}

}  // namespace quelmir::ibkr::codec::detail
