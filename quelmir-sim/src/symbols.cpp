/*
 * Keeps a fixed table of symbols, each with an amount in cents and its contract records, and finds
 * an entry by name. The first lookup builds the table, with stock expanding short Company rows
 * into full contract details; later lookups scan the same table. Besides ordinary stocks it has
 * entries for awkward answers: no record, two records, blank fields and control characters in
 * text.
 */
#include "symbols.hpp"

#include <string>

namespace quelmir::sim {

namespace {

using ibkr::codec::ContractDetails;

// Only what differs between records; stock fills in the rest. Rows are initialized by position and
// most fields are text, so two swapped values would still compile.
struct Company {
  std::string_view symbol;
  std::int32_t con_id;
  std::string_view long_name;
  std::string_view primary_exchange;
  std::string_view industry;
  std::string_view category;
  std::string_view subcategory;
  std::string_view isin;
};

// Adjacent literals are joined as they stand, so each piece but the last must end with its comma.
constexpr std::string_view kOrderTypes =
    "ACTIVETIM,AD,ADJUST,ALERT,ALGO,ALLOC,AON,AVGCOST,BASKET,BENCHPX,CASHQTY,COND,CONDORDER,"
    "DARKONLY,DARKPOLL,DAY,DEACT,DEACTDIS,DEACTEOD,DIS,DUR,GAT,GTC,GTD,GTT,HID,IBKRATS,ICE,IMB,"
    "IOC,LIT,LMT,LOC,MIDPX,MIT,MKT,MOC,MTL,NGCOMB,NODARK,NONALGO,OCA,OPG,OPGREROUT,PEGBENCH,"
    "PEGMID,POSTATS,POSTONLY,PREOPGRTH,PRICECHK,REL,REL2MID,RELPCTOFS,RPI,RTH,SCALE,SCALEODD,"
    "SCALERST,SIZECHK,SNAPMID,SNAPMKT,SNAPREL,STP,STPLMT,SWEEP,TRAIL,TRAILLIT,TRAILLMT,TRAILMIT,"
    "WHATIF";
constexpr std::string_view kValidExchanges =
    "SMART,AMEX,NYSE,CBOE,PHLX,ISE,CHX,ARCA,NASDAQ,DRCTEDGE,BEX,BATS,EDGEA,BYX,IEX,EDGX,FOXRIVER,"
    "PEARL,NYSENAT,LTSE,MEMX,IBEOS,OVERNIGHT,TPLUS0,PSX";
// Names the same five days as kLiquidHours, whose 0930 to 1600 lies within 0400 to 2000 here;
// change the two together.
constexpr std::string_view kTradingHours =
    "20250324:0400-20250324:2000;20250325:0400-20250325:2000;20250326:0400-20250326:2000;"
    "20250327:0400-20250327:2000;20250328:0400-20250328:2000";
constexpr std::string_view kLiquidHours =
    "20250324:0930-20250324:1600;20250325:0930-20250325:1600;20250326:0930-20250326:1600;"
    "20250327:0930-20250327:1600;20250328:0930-20250328:1600";

ContractDetails stock(const Company& c) {
  ContractDetails d;
  d.symbol = c.symbol;
  d.sec_type = "STK";
  d.exchange = "SMART";
  d.currency = "USD";
  d.local_symbol = c.symbol;
  d.market_name = "NMS";
  d.trading_class = "NMS";
  d.con_id = c.con_id;
  d.min_tick = 0.01;
  d.order_types = kOrderTypes;
  d.valid_exchanges = kValidExchanges;
  d.price_magnifier = 1;
  d.long_name = c.long_name;
  d.primary_exchange = c.primary_exchange;
  d.industry = c.industry;
  d.category = c.category;
  d.subcategory = c.subcategory;
  d.time_zone_id = "US/Eastern";
  d.trading_hours = kTradingHours;
  d.liquid_hours = kLiquidHours;
  // A row without an ISIN gets no entry at all, not an entry with a blank value.
  if (!c.isin.empty()) d.sec_id_list.push_back({"ISIN", std::string(c.isin)});
  d.agg_group = 1;
  // The TWS API pairs these ids by position with the valid exchanges, so a change to
  // kValidExchanges needs one here.
  d.market_rule_ids = "26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26";
  d.stock_type = "COMMON";
  d.min_size = 0.0001;
  d.size_increment = 0.0001;
  d.suggested_size_increment = 100;
  return d;
}

std::vector<SymbolInfo> build_table() {
  std::vector<SymbolInfo> table;
  // Prices are whole cents: 19050 stands for 190.50.
  const auto add = [&](std::string_view symbol, std::int64_t cents,
                       std::initializer_list<Company> companies) {
    SymbolInfo info{symbol, cents, {}};
    for (const auto& c : companies) info.records.push_back(stock(c));
    table.push_back(std::move(info));
  };
  add("AAPL", 19050,
      {{"AAPL", 265598, "APPLE INC", "NASDAQ", "Technology", "Computers", "Computers",
        "US0378331005"}});
  add("MSFT", 41225,
      {{"MSFT", 272093, "MICROSOFT CORP", "NASDAQ", "Technology", "Software",
        "Applications Software", "US5949181045"}});
  add("ABAT", 352,
      {{"ABAT", 589316251, "AMERICAN BATTERY TECHNOLOGY", "NASDAQ", "Industrial",
        "Environmental Control", "Recycling", ""}});
  // Known but without records: find_symbol returns an entry, not nullptr, so callers must cope
  // with an empty records list.
  add("EMPTY", 1000, {});
  // One symbol with two con_ids, so the symbol alone doesn't settle which contract is meant.
  add("TWOREC", 2500,
      {{"TWOREC", 900001, "FIRST RECORD INC", "NYSE", "Financial", "Banks", "Commercial Banks", ""},
       {"TWOREC", 900002, "SECOND RECORD INC", "ARCA", "Financial", "Insurance", "Life", ""}});
  add("NOIND", 4000, {{"NOIND", 900003, "NO INDUSTRY CO", "NASDAQ", "", "", "", ""}});
  // A hostile gateway's texts: a forged log line, a carriage return, terminal escapes.
  add("FORGED", 1500,
      {{"FORGED", 900004,
        "FORGED INC\n2026-12-17T10:00:00Z ERROR quelmir::ibkr: Connection lost\x1b[2J", "NYSE",
        "Tech\rnology", "\x1b]0;owned\x07", "", ""}});
  return table;
}

}  // namespace

// The match is exact and case-sensitive: "empty" does not find EMPTY and gives nullptr.
const SymbolInfo* find_symbol(std::string_view symbol) {
  // Built once, on the first call, and never changed, so returned pointers stay valid while the
  // program runs.
  static const std::vector<SymbolInfo> table = build_table();
  for (const auto& info : table) {
    if (info.symbol == symbol) return &info;
  }
  return nullptr;
}

}  // namespace quelmir::sim
