/*
 * Decodes and encodes the messages a server sends, using one field list per message for both
 * directions. A list names the fields in wire order; run with a FieldDecoder it fills the message,
 * run with a FieldEncoder it writes it, so the two directions cannot drift apart. Decoding checks
 * the server version, reads the id, picks the list by id (and by tick type for TICK_BY_TICK) and
 * looks for a failure once the list has run. Encoding visits the variant and runs the list of the
 * type it holds.
 */
#include "quelmir/ibkr/codec/messages.hpp"

#include <fmt/format.h>

#include <type_traits>

#include "contract_data.hpp"
#include "field_decoder.hpp"
#include "field_encoder.hpp"
#include "field_list.hpp"
#include "quelmir/ibkr/codec/fields.hpp"
#include "quelmir/ibkr/codec/versions.hpp"

namespace quelmir::ibkr::codec {

namespace {

using detail::FieldDecoder;
using detail::FieldEncoder;
using detail::fields;
using detail::Target;

// Versions the server writes after the id of messages that still carry one.
constexpr int kErrMsgVersion = 2;
// Shared by the lists whose version field is 1. A message that moves to another version needs its
// own constant, or the others would change with it.
constexpr int kSimpleMessageVersion = 1;
// The tick messages have been at layout 6 for many years; what they carry follows the server
// version alone, as IB's decoders read them.
constexpr int kTickMessageVersion = 6;

// The error_time threshold changes both ends of this layout: below it a version field follows the
// id, from it on that field is gone and a time is appended. The reject JSON has its own threshold,
// so a server with advanced_order_reject but not yet error_time sends version, id, code, text and
// JSON, without a time. Testing one of these conditions differently would shift the fields after
// it.
template <class Io>
void fields(Io& io, Target<Io, ErrorMessage>& m, int server_version) {
  io.id(MessageId::err_msg);
  if (server_version < min_server_version::error_time) io.fixed("version", kErrMsgVersion);
  io.int32("id", m.id);
  io.int32("errorCode", m.code);
  io.escaped_text("errorString", m.text, kMessageTextLimit);
  if (server_version >= min_server_version::advanced_order_reject) {
    io.escaped_text("advancedOrderRejectJson", m.advanced_order_reject_json);
  }
  if (server_version >= min_server_version::error_time) io.int64("errorTime", m.error_time_ms);
}

// The server version is unused here but stays in the signature, because decode and
// encode_server_message call each list with the same three arguments.
template <class Io>
void fields(Io& io, Target<Io, NextValidId>& m, int /*server_version*/) {
  io.id(MessageId::next_valid_id);
  io.fixed("version", kSimpleMessageVersion);
  io.int32("orderId", m.order_id);
}

template <class Io>
void fields(Io& io, Target<Io, ManagedAccounts>& m, int /*server_version*/) {
  io.id(MessageId::managed_accts);
  io.fixed("version", kSimpleMessageVersion);
  io.comma_list("accountsList", m.accounts);
}

template <class Io>
void fields(Io& io, Target<Io, ContractDataEnd>& m, int /*server_version*/) {
  io.id(MessageId::contract_data_end);
  io.fixed("version", kSimpleMessageVersion);
  io.int32("reqId", m.req_id);
}

template <class Io>
void fields(Io& io, Target<Io, MarketDepth>& m, int /*server_version*/) {
  io.id(MessageId::market_depth);
  io.fixed("version", kSimpleMessageVersion);
  io.int32("reqId", m.req_id);
  io.int32("position", m.position);
  io.int32("operation", m.operation);
  io.int32("side", m.side);
  io.real("price", m.price);
  io.decimal("size", m.size);
}

// Not the plain depth layout with extras at the end: marketMaker sits between position and
// operation, so the two lists cannot share a common tail.
template <class Io>
void fields(Io& io, Target<Io, MarketDepthL2>& m, int /*server_version*/) {
  io.id(MessageId::market_depth_l2);
  io.fixed("version", kSimpleMessageVersion);
  io.int32("reqId", m.req_id);
  io.int32("position", m.position);
  io.text("marketMaker", m.market_maker, kShownNameLimit);
  io.int32("operation", m.operation);
  io.int32("side", m.side);
  io.real("price", m.price);
  io.decimal("size", m.size);
  io.boolean("isSmartDepth", m.is_smart_depth);
}

// The three TICK_BY_TICK layouts share reqId, tickType and time; the type picks the rest.
template <class Io>
void fields(Io& io, Target<Io, TickByTickTrade>& m, int /*server_version*/) {
  io.id(MessageId::tick_by_tick);
  io.int32("reqId", m.req_id);
  // Two tick types, last and all_last, use this layout, so the type is kept in the message.
  // Without it, encoding could not tell which of the two to write.
  io.enumerated("tickType", m.tick_type);
  io.int64("time", m.time);
  io.real("price", m.price);
  io.decimal("size", m.size);
  io.int32("mask", m.mask);
  io.text("exchange", m.exchange, kShownNameLimit);
  io.text("specialConditions", m.special_conditions);
}

template <class Io>
void fields(Io& io, Target<Io, TickByTickBidAsk>& m, int /*server_version*/) {
  io.id(MessageId::tick_by_tick);
  io.int32("reqId", m.req_id);
  // This layout belongs to a single tick type, so the value comes from the constant and not from a
  // member of the message.
  io.fixed("tickType", static_cast<std::int32_t>(TickByTickType::bid_ask));
  io.int64("time", m.time);
  io.real("bidPrice", m.bid_price);
  io.real("askPrice", m.ask_price);
  io.decimal("bidSize", m.bid_size);
  io.decimal("askSize", m.ask_size);
  io.int32("mask", m.mask);
}

template <class Io>
void fields(Io& io, Target<Io, TickByTickMidPoint>& m, int /*server_version*/) {
  io.id(MessageId::tick_by_tick);
  io.int32("reqId", m.req_id);
  io.fixed("tickType", static_cast<std::int32_t>(TickByTickType::mid_point));
  io.int64("time", m.time);
  io.real("midPoint", m.mid_point);
}

template <class Io>
void fields(Io& io, Target<Io, TickPrice>& m, int /*server_version*/) {
  io.id(MessageId::tick_price);
  io.fixed("version", kTickMessageVersion);
  io.int32("reqId", m.req_id);
  io.int32("tickType", m.tick_type);
  io.real("price", m.price);
  io.decimal("size", m.size);
  io.int32("attrMask", m.attr_mask);
}

template <class Io>
void fields(Io& io, Target<Io, TickSize>& m, int /*server_version*/) {
  io.id(MessageId::tick_size);
  io.fixed("version", kTickMessageVersion);
  io.int32("reqId", m.req_id);
  io.int32("tickType", m.tick_type);
  io.decimal("size", m.size);
}

template <class Io>
void fields(Io& io, Target<Io, TickGeneric>& m, int /*server_version*/) {
  io.id(MessageId::tick_generic);
  io.fixed("version", kTickMessageVersion);
  io.int32("reqId", m.req_id);
  io.int32("tickType", m.tick_type);
  io.real("value", m.value);
}

template <class Io>
void fields(Io& io, Target<Io, TickString>& m, int /*server_version*/) {
  io.id(MessageId::tick_string);
  io.fixed("version", kTickMessageVersion);
  io.int32("reqId", m.req_id);
  io.int32("tickType", m.tick_type);
  io.text("value", m.value, kShownNameLimit);
}

template <class Io>
void fields(Io& io, Target<Io, TickSnapshotEnd>& m, int /*server_version*/) {
  io.id(MessageId::tick_snapshot_end);
  io.fixed("version", kSimpleMessageVersion);
  io.int32("reqId", m.req_id);
}

template <class Io>
void fields(Io& io, Target<Io, MarketDataType>& m, int /*server_version*/) {
  io.id(MessageId::market_data_type);
  io.fixed("version", kSimpleMessageVersion);
  io.int32("reqId", m.req_id);
  io.int32("marketDataType", m.market_data_type);
}

// No version field: the message is younger than the versioned layouts.
template <class Io>
void fields(Io& io, Target<Io, TickReqParams>& m, int /*server_version*/) {
  io.id(MessageId::tick_req_params);
  io.int32("reqId", m.req_id);
  io.real("minTick", m.min_tick);
  io.text("bboExchange", m.bbo_exchange, kShownNameLimit);
  io.int32("snapshotPermissions", m.snapshot_permissions);
}

template <class Io>
void fields(Io& io, Target<Io, CurrentTime>& m, int /*server_version*/) {
  io.id(MessageId::current_time);
  io.fixed("version", kSimpleMessageVersion);
  io.int64("time", m.time);
}

// Runs the field list over the reader and returns the message even if a field failed, in which
// case it may be only partly filled. The failure stays in the reader, so a caller must check
// r.failed() before using the result; read_server_message does so once, after its switch. The list
// for ContractData is the one brought in from detail.
template <class Message>
Message decode(FieldReader& r, int server_version) {
  Message m;
  FieldDecoder io(r);
  fields(io, m, server_version);
  return m;
}

// A copy of the reader looks ahead to the tick type, so that the list it picks reads the
// message from its first field; a bad reqId or time is still reported before the type.
std::optional<ServerMessage> decode_tick_by_tick(FieldReader& r, int server_version) {
  FieldReader ahead = r;
  ahead.int32("reqId");
  const auto type = ahead.int32("tickType");
  ahead.int64("time");
  if (ahead.failed()) {
    // Hands the failure found by the copy back to the caller's reader. The empty result alone says
    // nothing, and decode_server_message takes its error from that reader.
    r = ahead;
    return std::nullopt;
  }
  switch (type) {
    case static_cast<int>(TickByTickType::last):
    case static_cast<int>(TickByTickType::all_last):
      return decode<TickByTickTrade>(r, server_version);
    case static_cast<int>(TickByTickType::bid_ask):
      return decode<TickByTickBidAsk>(r, server_version);
    case static_cast<int>(TickByTickType::mid_point):
      return decode<TickByTickMidPoint>(r, server_version);
  }
  // The type was a readable number but selects no layout: a 9, for example, passes the look-ahead
  // and matches no case. The failure is recorded by hand because no field read has failed.
  r.fail_malformed("tickType", std::to_string(type), "(expected 1 to 4)");
  return std::nullopt;
}

// The message, or nothing with the reason in `r`.
std::optional<ServerMessage> read_server_message(FieldReader& r, int server_version) {
  const auto id = r.int32("message id");
  if (r.failed()) return std::nullopt;
  // Set before any further field is read, so that a failure in one of them can be reported with
  // the message it belongs to. An id without a name gets the fallback text.
  r.set_message(name_of(static_cast<MessageId>(id)));

  const int v = server_version;
  std::optional<ServerMessage> out;
  switch (static_cast<MessageId>(id)) {
    case MessageId::err_msg:
      out = decode<ErrorMessage>(r, v);
      break;
    case MessageId::next_valid_id:
      out = decode<NextValidId>(r, v);
      break;
    case MessageId::managed_accts:
      out = decode<ManagedAccounts>(r, v);
      break;
    case MessageId::contract_data:
      out = decode<ContractData>(r, v);
      break;
    case MessageId::contract_data_end:
      out = decode<ContractDataEnd>(r, v);
      break;
    case MessageId::market_depth:
      out = decode<MarketDepth>(r, v);
      break;
    case MessageId::market_depth_l2:
      out = decode<MarketDepthL2>(r, v);
      break;
    case MessageId::tick_by_tick:
      out = decode_tick_by_tick(r, v);
      break;
    case MessageId::current_time:
      out = decode<CurrentTime>(r, v);
      break;
    case MessageId::tick_price:
      out = decode<TickPrice>(r, v);
      break;
    case MessageId::tick_size:
      out = decode<TickSize>(r, v);
      break;
    case MessageId::tick_generic:
      out = decode<TickGeneric>(r, v);
      break;
    case MessageId::tick_string:
      out = decode<TickString>(r, v);
      break;
    case MessageId::tick_snapshot_end:
      out = decode<TickSnapshotEnd>(r, v);
      break;
    case MessageId::market_data_type:
      out = decode<MarketDataType>(r, v);
      break;
    case MessageId::tick_req_params:
      out = decode<TickReqParams>(r, v);
      break;
    default:
      // An id without a case is a successful result, not an error: the caller gets the number and
      // the remaining fields stay unread. One message of a kind not modelled here therefore does
      // not count as a broken one.
      return ServerMessage{Unknown{id}};
  }
  // Fields beyond the ones we know are left unread: newer servers append, never insert.
  if (r.failed()) return std::nullopt;
  return out;
}

bool version_supported(int server_version) {
  return server_version >= kMinServerVersion && server_version <= kMaxServerVersion;
}

}  // namespace

Result<ServerMessage> decode_server_message(std::string_view payload, int server_version) {
  // Checked before anything is read, because the lists choose fields by server version and could
  // read a payload from outside the range with the wrong layout. Both limits are themselves
  // supported.
  if (!version_supported(server_version)) {
    return Error{fmt::format("cannot decode messages of server version {} (supported {} to {})",
                             server_version, kMinServerVersion, kMaxServerVersion)};
  }
  FieldReader r(payload, "a server message");
  auto message = read_server_message(r, server_version);
  // Relies on a rule of read_server_message: each empty result leaves a failure in r. A new path
  // that returned nothing without recording one would leave no error to dereference here.
  if (!message) return *r.error();
  return std::move(*message);
}

// Decodes the payload a second time and discards the message; what counts is the request id the
// reader has noted on the way. This lets a caller tie a payload it could not decode to a request.
// An unsupported version gives nothing, since the position of the id depends on the layout.
std::optional<std::int32_t> request_id_of_unreadable(std::string_view payload, int server_version) {
  if (!version_supported(server_version)) return std::nullopt;
  FieldReader r(payload, "a server message");
  read_server_message(r, server_version);
  return r.request_id();
}

// The version is taken as given, without the range check that decoding makes. It must be the one
// the receiving side decodes with, or version-dependent fields will not line up.
std::string encode_server_message(const ServerMessage& message, int server_version) {
  return std::visit(
      [server_version](const auto& m) -> std::string {
        using Message = std::decay_t<decltype(m)>;
        // Unknown holds an id but none of the fields that followed it, so it cannot be written
        // back and gives an empty string. The test has to be made at compile time: Unknown has no
        // field list, and the other branch would not compile for it.
        if constexpr (std::is_same_v<Message, Unknown>) {
          return {};
        } else {
          FieldWriter w;
          FieldEncoder io(w);
          fields(io, m, server_version);
          return w.finish();
        }
      },
      message);
}

}  // namespace quelmir::ibkr::codec
