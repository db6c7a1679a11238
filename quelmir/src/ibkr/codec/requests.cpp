/*
 * Encodes the requests a client sends and decodes them again, from one field list per request.
 * Each list names the fields in wire order and is run with a FieldEncoder to write or a
 * FieldDecoder to read. The encode_request overloads lead into one shared template;
 * decode_client_request reads the id first and then picks the request type whose list reads the
 * rest. Both sides must use the same server version, because it decides whether some fields are
 * present.
 */
#include "quelmir/ibkr/codec/requests.hpp"

#include "field_decoder.hpp"
#include "field_encoder.hpp"
#include "field_list.hpp"
#include "quelmir/ibkr/codec/fields.hpp"
#include "quelmir/ibkr/codec/versions.hpp"

namespace quelmir::ibkr::codec {

namespace {

using detail::FieldDecoder;
using detail::FieldEncoder;
using detail::Target;

// Versions of the request layouts (the field after the id), as IB's clients send them. The
// layout follows the server version; like IB's own decoders we read the request's version
// field but do not branch on it.
constexpr int kStartApiVersion = 2;
constexpr int kReqContractDataVersion = 8;
constexpr int kReqMktDepthVersion = 5;
constexpr int kCancelMktDepthVersion = 1;
constexpr int kReqCurrentTimeVersion = 1;
constexpr int kReqMktDataVersion = 11;
// IB's own clients send 2; @stoqey/ib sends 1. The gateway reads the request id either way.
constexpr int kCancelMktDataVersion = 2;
// The tick-by-tick requests have no constant among these, because their lists carry no version
// field: the request id follows the message id directly.
constexpr int kReqMarketDataTypeVersion = 1;

// conId through tradingClass: the part of the contract all three market requests share.
template <class Io>
void contract_fields(Io& io, Target<Io, Contract>& c) {
  // The order here is the wire order, and the contract data, depth, tick-by-tick and market data
  // requests all run this list. A field added or moved here shifts everything after it in each of
  // them, so a field that only one request carries belongs in that request's own list.
  io.int32("conId", c.con_id);
  io.text("symbol", c.symbol);
  io.text("secType", c.sec_type);
  io.text("lastTradeDateOrContractMonth", c.last_trade_date_or_contract_month);
  io.real_or_empty("strike", c.strike);
  io.text("right", c.right);
  io.text("multiplier", c.multiplier);
  io.text("exchange", c.exchange);
  io.text("primaryExchange", c.primary_exchange);
  io.text("currency", c.currency);
  io.text("localSymbol", c.local_symbol);
  io.text("tradingClass", c.trading_class);
}

template <class Io>
void fields(Io& io, Target<Io, StartApi>& m, int /*server_version*/) {
  io.id(RequestId::start_api);
  io.fixed("version", kStartApiVersion);
  io.int32("clientId", m.client_id);
  // Clients of servers before 72 leave it out.
  io.trailing_text("optionalCapabilities", m.optional_capabilities);
}

template <class Io>
void fields(Io& io, Target<Io, ReqContractData>& m, int server_version) {
  io.id(RequestId::req_contract_data);
  io.fixed("version", kReqContractDataVersion);
  io.int32("reqId", m.req_id);
  contract_fields(io, m.contract);
  // These fields are also members of the contract, but the other requests that carry a contract do
  // not send them, so they stay out of contract_fields.
  io.boolean("includeExpired", m.contract.include_expired);
  io.text("secIdType", m.contract.sec_id_type);
  io.text("secId", m.contract.sec_id);
  // The issuer id is the last field and exists only from this server version on. An encoder and a
  // decoder given versions on different sides of the threshold would disagree on the length of the
  // request.
  if (server_version >= min_server_version::bond_issuer_id) {
    io.text("issuerId", m.contract.issuer_id);
  }
}

template <class Io>
void fields(Io& io, Target<Io, ReqMktDepth>& m, int /*server_version*/) {
  io.id(RequestId::req_mkt_depth);
  io.fixed("version", kReqMktDepthVersion);
  io.int32("reqId", m.req_id);
  contract_fields(io, m.contract);
  io.int32("numRows", m.num_rows);
  io.boolean("isSmartDepth", m.is_smart_depth);
  io.text("mktDepthOptions", m.mkt_depth_options);
}

template <class Io>
void fields(Io& io, Target<Io, CancelMktDepth>& m, int /*server_version*/) {
  io.id(RequestId::cancel_mkt_depth);
  io.fixed("version", kCancelMktDepthVersion);
  io.int32("reqId", m.req_id);
  // The cancel repeats the smart-depth flag next to the request id, so whoever cancels must still
  // know how the subscription was opened.
  io.boolean("isSmartDepth", m.is_smart_depth);
}

template <class Io>
void fields(Io& io, Target<Io, ReqTickByTickData>& m, int /*server_version*/) {
  io.id(RequestId::req_tick_by_tick_data);
  io.int32("reqId", m.req_id);
  contract_fields(io, m.contract);
  // The tick type is text in the request, whereas the TICK_BY_TICK messages that come back carry
  // it as a number.
  io.text("tickType", m.tick_type);
  io.int32("numberOfTicks", m.number_of_ticks);
  io.boolean("ignoreSize", m.ignore_size);
}

template <class Io>
void fields(Io& io, Target<Io, CancelTickByTickData>& m, int /*server_version*/) {
  io.id(RequestId::cancel_tick_by_tick_data);
  io.int32("reqId", m.req_id);
}

// There is nothing to read from the request, so the parameter has no name. It is still needed,
// because its type is what selects this overload.
template <class Io>
void fields(Io& io, Target<Io, ReqCurrentTime>& /*m*/, int /*server_version*/) {
  io.id(RequestId::req_current_time);
  io.fixed("version", kReqCurrentTimeVersion);
}

// Combo legs (sent only for BAG contracts) and a delta-neutral contract are not modelled: we
// send neither, and a request carrying them would be misread after this point.
template <class Io>
void fields(Io& io, Target<Io, ReqMktData>& m, int /*server_version*/) {
  io.id(RequestId::req_mkt_data);
  io.fixed("version", kReqMktDataVersion);
  io.int32("reqId", m.req_id);
  contract_fields(io, m.contract);
  // The constant 0 fills the place of the delta-neutral flag, so the generic tick list and the
  // fields after it keep their positions.
  io.fixed("deltaNeutral", 0);
  io.text("genericTickList", m.generic_ticks);
  io.boolean("snapshot", m.snapshot);
  io.boolean("regulatorySnapshot", m.regulatory_snapshot);
  io.text("mktDataOptions", m.mkt_data_options);
}

template <class Io>
void fields(Io& io, Target<Io, CancelMktData>& m, int /*server_version*/) {
  io.id(RequestId::cancel_mkt_data);
  io.fixed("version", kCancelMktDataVersion);
  io.int32("reqId", m.req_id);
}

template <class Io>
void fields(Io& io, Target<Io, ReqMarketDataType>& m, int /*server_version*/) {
  io.id(RequestId::req_market_data_type);
  io.fixed("version", kReqMarketDataTypeVersion);
  // The data type is the whole content: unlike the other market data requests, this one carries no
  // request id.
  io.int32("marketDataType", m.market_data_type);
}

template <class Request>
std::string encode(const Request& request, int server_version) {
  FieldWriter w;
  FieldEncoder io(w);
  fields(io, request, server_version);
  return w.finish();
}

template <class Request>
Result<ClientRequest> decode(FieldReader& r, int server_version) {
  Request request;
  FieldDecoder io(r);
  fields(io, request, server_version);
  // Checked once, after the whole list has run, since the reader keeps the failure. A request that
  // is only partly filled is dropped here and never reaches the caller.
  if (r.failed()) return *r.error();
  return ClientRequest{std::move(request)};
}

}  // namespace

// The public overloads each fix one request type and forward to the template, which is local to
// this file. A new request needs an overload here, a field list above and a case in
// decode_client_request; without the case it would be encoded but come back as UnknownRequest.
std::string encode_request(const StartApi& request, int server_version) {
  return encode(request, server_version);
}

std::string encode_request(const ReqContractData& request, int server_version) {
  return encode(request, server_version);
}

std::string encode_request(const ReqMktDepth& request, int server_version) {
  return encode(request, server_version);
}

std::string encode_request(const CancelMktDepth& request, int server_version) {
  return encode(request, server_version);
}

std::string encode_request(const ReqTickByTickData& request, int server_version) {
  return encode(request, server_version);
}

std::string encode_request(const CancelTickByTickData& request, int server_version) {
  return encode(request, server_version);
}

std::string encode_request(const ReqCurrentTime& request, int server_version) {
  return encode(request, server_version);
}

std::string encode_request(const ReqMktData& request, int server_version) {
  return encode(request, server_version);
}

std::string encode_request(const CancelMktData& request, int server_version) {
  return encode(request, server_version);
}

std::string encode_request(const ReqMarketDataType& request, int server_version) {
  return encode(request, server_version);
}

Result<ClientRequest> decode_client_request(std::string_view payload, int server_version) {
  FieldReader r(payload, "a client request");
  const auto id = r.int32("message id");
  if (r.failed()) return *r.error();
  // Named before the other fields are read, so that an error in one of them can say which request
  // it was in.
  r.set_message(name_of(static_cast<RequestId>(id)));

  const int v = server_version;
  switch (static_cast<RequestId>(id)) {
    case RequestId::start_api:
      return decode<StartApi>(r, v);
    case RequestId::req_contract_data:
      return decode<ReqContractData>(r, v);
    case RequestId::req_mkt_depth:
      return decode<ReqMktDepth>(r, v);
    case RequestId::cancel_mkt_depth:
      return decode<CancelMktDepth>(r, v);
    case RequestId::req_tick_by_tick_data:
      return decode<ReqTickByTickData>(r, v);
    case RequestId::cancel_tick_by_tick_data:
      return decode<CancelTickByTickData>(r, v);
    case RequestId::req_current_time:
      return decode<ReqCurrentTime>(r, v);
    case RequestId::req_mkt_data:
      return decode<ReqMktData>(r, v);
    case RequestId::cancel_mkt_data:
      return decode<CancelMktData>(r, v);
    case RequestId::req_market_data_type:
      return decode<ReqMarketDataType>(r, v);
  }
  // An id without a case is not an error: the caller receives the number and decides what to do,
  // and the remaining fields stay unread. Only a failed field read gives an Error.
  return ClientRequest{UnknownRequest{id}};
}

}  // namespace quelmir::ibkr::codec
