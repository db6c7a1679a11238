/*
 * Builds the text of the three stream reports from values the caller already holds. Each function
 * fills an insertion-ordered JSON object, so keys print in the order they are assigned, and dump()
 * without an indent keeps the result on one line with no newline at its end.
 */
#include "reports.hpp"

#include <nlohmann/json.hpp>

namespace quelmir::sim {

namespace {

using Json = nlohmann::ordered_json;

Json side_rows(const std::vector<DepthRow>& rows) {
  // An explicit array makes an empty side print as [] and not as null.
  Json out = Json::array();
  for (const auto& row : rows) {
    // A price of 15025 cents with size 300 gives a row that starts [150.25,300.
    out.push_back(Json::array({dollars(row.price_cents), row.size, row.exchange}));
  }
  return out;
}

}  // namespace

std::string book_report(int req_id, const std::vector<DepthRow>& bids,
                        const std::vector<DepthRow>& asks) {
  Json out;
  out["req_id"] = req_id;
  out["bids"] = side_rows(bids);
  out["asks"] = side_rows(asks);
  return out.dump();
}

std::string trades_report(int req_id, const std::vector<SentTrade>& trades) {
  Json list = Json::array();
  for (const auto& t : trades) {
    list.push_back(Json::array({t.time, dollars(t.price_cents), t.size, t.exchange}));
  }
  Json out;
  out["req_id"] = req_id;
  out["trades"] = std::move(list);
  return out.dump();
}

std::string quotes_report(int req_id, const std::vector<ibkr::codec::ServerMessage>& ticks) {
  namespace codec = ibkr::codec;
  Json list = Json::array();
  for (const auto& message : ticks) {
    // The message's type picks the row's label and fields; a message of a type not tested here
    // adds no row and raises no error.
    if (const auto* m = std::get_if<codec::TickPrice>(&message)) {
      list.push_back(Json::array({"price", m->tick_type, m->price, m->size, m->attr_mask}));
    } else if (const auto* m = std::get_if<codec::TickSize>(&message)) {
      list.push_back(Json::array({"size", m->tick_type, m->size}));
    } else if (const auto* m = std::get_if<codec::TickGeneric>(&message)) {
      list.push_back(Json::array({"generic", m->tick_type, m->value}));
    } else if (const auto* m = std::get_if<codec::TickString>(&message)) {
      list.push_back(Json::array({"string", m->tick_type, m->value}));
    }
  }
  Json out;
  out["req_id"] = req_id;
  out["ticks"] = std::move(list);
  return out.dump();
}

}  // namespace quelmir::sim
