#include "quelmir/ibkr/codec/requests.hpp"

#include "quelmir/ibkr/codec/fields.hpp"
#include "quelmir/ibkr/codec/versions.hpp"

namespace quelmir::ibkr::codec {

namespace {

// Versions of the request layouts (the field after the id), as IB's clients send them.
constexpr int kStartApiVersion = 2;
constexpr int kReqContractDataVersion = 8;
constexpr int kReqMktDepthVersion = 5;
constexpr int kCancelMktDepthVersion = 1;
constexpr int kReqCurrentTimeVersion = 1;

FieldWriter start(RequestId id) {
  FieldWriter writer;
  writer.integer(static_cast<int>(id));
  return writer;
}

// conId through tradingClass: the part of the contract all three market requests share.
void write_contract(FieldWriter& w, const Contract& c) {
  w.integer(c.con_id).text(c.symbol).text(c.sec_type).text(c.last_trade_date_or_contract_month);
  if (c.strike == 0) {
    w.raw("");
  } else {
    w.real(c.strike);
  }
  w.text(c.right).text(c.multiplier).text(c.exchange).text(c.primary_exchange).text(c.currency);
  w.text(c.local_symbol).text(c.trading_class);
}

Contract read_contract(FieldReader& r) {
  Contract c;
  c.con_id = r.int32("conId");
  c.symbol = r.text("symbol");
  c.sec_type = r.text("secType");
  c.last_trade_date_or_contract_month = r.text("lastTradeDateOrContractMonth");
  c.strike = r.real("strike");
  c.right = r.text("right");
  c.multiplier = r.text("multiplier");
  c.exchange = r.text("exchange");
  c.primary_exchange = r.text("primaryExchange");
  c.currency = r.text("currency");
  c.local_symbol = r.text("localSymbol");
  c.trading_class = r.text("tradingClass");
  return c;
}

// The layout follows the server version; like IB's own decoders we read the request's
// version field but do not branch on it.
void skip_version(FieldReader& r) {
  r.int32("version");
}

template <class T>
Result<ClientRequest> finish(FieldReader& r, T request) {
  if (r.failed()) return *r.error();
  return ClientRequest{std::move(request)};
}

}  // namespace

std::string encode_request(const StartApi& request, int /*server_version*/) {
  return start(RequestId::start_api)
      .integer(kStartApiVersion)
      .integer(request.client_id)
      .text(request.optional_capabilities)
      .finish();
}

std::string encode_request(const ReqContractData& request, int server_version) {
  auto w = start(RequestId::req_contract_data);
  w.integer(kReqContractDataVersion).integer(request.req_id);
  write_contract(w, request.contract);
  w.boolean(request.contract.include_expired)
      .text(request.contract.sec_id_type)
      .text(request.contract.sec_id);
  if (server_version >= min_server_version::bond_issuer_id) w.text(request.contract.issuer_id);
  return w.finish();
}

std::string encode_request(const ReqMktDepth& request, int /*server_version*/) {
  auto w = start(RequestId::req_mkt_depth);
  w.integer(kReqMktDepthVersion).integer(request.req_id);
  write_contract(w, request.contract);
  w.integer(request.num_rows).boolean(request.is_smart_depth).text(request.mkt_depth_options);
  return w.finish();
}

std::string encode_request(const CancelMktDepth& request, int /*server_version*/) {
  return start(RequestId::cancel_mkt_depth)
      .integer(kCancelMktDepthVersion)
      .integer(request.req_id)
      .boolean(request.is_smart_depth)
      .finish();
}

std::string encode_request(const ReqTickByTickData& request, int /*server_version*/) {
  auto w = start(RequestId::req_tick_by_tick_data);
  w.integer(request.req_id);
  write_contract(w, request.contract);
  w.text(request.tick_type).integer(request.number_of_ticks).boolean(request.ignore_size);
  return w.finish();
}

std::string encode_request(const CancelTickByTickData& request, int /*server_version*/) {
  return start(RequestId::cancel_tick_by_tick_data).integer(request.req_id).finish();
}

std::string encode_request(const ReqCurrentTime& /*request*/, int /*server_version*/) {
  return start(RequestId::req_current_time).integer(kReqCurrentTimeVersion).finish();
}

Result<ClientRequest> decode_client_request(std::string_view payload, int server_version) {
  FieldReader r(payload, "a client request");
  const auto id = r.int32("message id");
  if (r.failed()) return *r.error();
  r.set_message(name_of(static_cast<RequestId>(id)));

  switch (static_cast<RequestId>(id)) {
    case RequestId::start_api: {
      skip_version(r);
      StartApi m;
      m.client_id = r.int32("clientId");
      // Optional: clients of servers before 72 leave it out.
      if (!r.failed() && r.fields_left() > 0)
        m.optional_capabilities = r.text("optionalCapabilities");
      return finish(r, std::move(m));
    }
    case RequestId::req_contract_data: {
      skip_version(r);
      ReqContractData m;
      m.req_id = r.int32("reqId");
      m.contract = read_contract(r);
      m.contract.include_expired = r.boolean("includeExpired");
      m.contract.sec_id_type = r.text("secIdType");
      m.contract.sec_id = r.text("secId");
      if (server_version >= min_server_version::bond_issuer_id)
        m.contract.issuer_id = r.text("issuerId");
      return finish(r, std::move(m));
    }
    case RequestId::req_mkt_depth: {
      skip_version(r);
      ReqMktDepth m;
      m.req_id = r.int32("reqId");
      m.contract = read_contract(r);
      m.num_rows = r.int32("numRows");
      m.is_smart_depth = r.boolean("isSmartDepth");
      m.mkt_depth_options = r.text("mktDepthOptions");
      return finish(r, std::move(m));
    }
    case RequestId::cancel_mkt_depth: {
      skip_version(r);
      CancelMktDepth m;
      m.req_id = r.int32("reqId");
      m.is_smart_depth = r.boolean("isSmartDepth");
      return finish(r, m);
    }
    case RequestId::req_tick_by_tick_data: {
      ReqTickByTickData m;
      m.req_id = r.int32("reqId");
      m.contract = read_contract(r);
      m.tick_type = r.text("tickType");
      m.number_of_ticks = r.int32("numberOfTicks");
      m.ignore_size = r.boolean("ignoreSize");
      return finish(r, std::move(m));
    }
    case RequestId::cancel_tick_by_tick_data: {
      CancelTickByTickData m;
      m.req_id = r.int32("reqId");
      return finish(r, m);
    }
    case RequestId::req_current_time:
      skip_version(r);
      return finish(r, ReqCurrentTime{});
  }
  return ClientRequest{UnknownRequest{id}};
}

}  // namespace quelmir::ibkr::codec
