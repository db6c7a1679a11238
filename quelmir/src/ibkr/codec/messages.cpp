#include "quelmir/ibkr/codec/messages.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <type_traits>

#include "contract_data.hpp"
#include "quelmir/ibkr/codec/fields.hpp"
#include "quelmir/ibkr/codec/versions.hpp"

namespace quelmir::ibkr::codec {

namespace {

// Versions the server writes after the id of messages that still carry one.
constexpr int kErrMsgVersion = 2;
constexpr int kSimpleMessageVersion = 1;

std::vector<std::string> split_accounts(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const auto item = list.substr(0, comma);
    if (!item.empty()) out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

ErrorMessage read_error(FieldReader& r, int v) {
  ErrorMessage m;
  if (v < min_server_version::error_time) r.int32("version");
  m.id = r.int32("id");
  m.code = r.int32("errorCode");
  m.text = r.escaped_text("errorString", kMessageTextLimit);
  if (v >= min_server_version::advanced_order_reject) {
    m.advanced_order_reject_json = r.escaped_text("advancedOrderRejectJson");
  }
  if (v >= min_server_version::error_time) m.error_time_ms = r.int64("errorTime");
  return m;
}

MarketDepth read_depth(FieldReader& r) {
  MarketDepth m;
  r.int32("version");
  m.req_id = r.int32("reqId");
  m.position = r.int32("position");
  m.operation = r.int32("operation");
  m.side = r.int32("side");
  m.price = r.real("price");
  m.size = r.decimal("size");
  return m;
}

MarketDepthL2 read_depth_l2(FieldReader& r) {
  MarketDepthL2 m;
  r.int32("version");
  m.req_id = r.int32("reqId");
  m.position = r.int32("position");
  m.market_maker = r.text("marketMaker", kShownNameLimit);
  m.operation = r.int32("operation");
  m.side = r.int32("side");
  m.price = r.real("price");
  m.size = r.decimal("size");
  m.is_smart_depth = r.boolean("isSmartDepth");
  return m;
}

std::optional<ServerMessage> read_tick_by_tick(FieldReader& r) {
  const auto req_id = r.int32("reqId");
  const auto type = r.int32("tickType");
  const auto time = r.int64("time");
  if (r.failed()) return std::nullopt;
  switch (type) {
    case static_cast<int>(TickByTickType::last):
    case static_cast<int>(TickByTickType::all_last): {
      TickByTickTrade m;
      m.req_id = req_id;
      m.tick_type = static_cast<TickByTickType>(type);
      m.time = time;
      m.price = r.real("price");
      m.size = r.decimal("size");
      m.mask = r.int32("mask");
      m.exchange = r.text("exchange", kShownNameLimit);
      m.special_conditions = r.text("specialConditions");
      return m;
    }
    case static_cast<int>(TickByTickType::bid_ask): {
      TickByTickBidAsk m;
      m.req_id = req_id;
      m.time = time;
      m.bid_price = r.real("bidPrice");
      m.ask_price = r.real("askPrice");
      m.bid_size = r.decimal("bidSize");
      m.ask_size = r.decimal("askSize");
      m.mask = r.int32("mask");
      return m;
    }
    case static_cast<int>(TickByTickType::mid_point): {
      TickByTickMidPoint m;
      m.req_id = req_id;
      m.time = time;
      m.mid_point = r.real("midPoint");
      return m;
    }
  }
  r.fail_malformed("tickType", std::to_string(type), "(expected 1 to 4)");
  return std::nullopt;
}

FieldWriter start(MessageId id) {
  FieldWriter w;
  w.integer(static_cast<int>(id));
  return w;
}

// The message, or nothing with the reason in `r`.
std::optional<ServerMessage> read_server_message(FieldReader& r, int server_version) {
  const auto id = r.int32("message id");
  if (r.failed()) return std::nullopt;
  r.set_message(name_of(static_cast<MessageId>(id)));

  std::optional<ServerMessage> out;
  switch (static_cast<MessageId>(id)) {
    case MessageId::err_msg:
      out = read_error(r, server_version);
      break;
    case MessageId::next_valid_id: {
      r.int32("version");
      out = NextValidId{r.int32("orderId")};
      break;
    }
    case MessageId::managed_accts: {
      r.int32("version");
      out = ManagedAccounts{split_accounts(r.text("accountsList"))};
      break;
    }
    case MessageId::contract_data:
      out = detail::read_contract_data(r, server_version);
      break;
    case MessageId::contract_data_end: {
      r.int32("version");
      out = ContractDataEnd{r.int32("reqId")};
      break;
    }
    case MessageId::market_depth:
      out = read_depth(r);
      break;
    case MessageId::market_depth_l2:
      out = read_depth_l2(r);
      break;
    case MessageId::tick_by_tick:
      out = read_tick_by_tick(r);
      break;
    case MessageId::current_time: {
      r.int32("version");
      out = CurrentTime{r.int64("time")};
      break;
    }
    default:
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
  if (!version_supported(server_version)) {
    return Error{fmt::format("cannot decode messages of server version {} (supported {} to {})",
                             server_version, kMinServerVersion, kMaxServerVersion)};
  }
  FieldReader r(payload, "a server message");
  auto message = read_server_message(r, server_version);
  if (!message) return *r.error();
  return std::move(*message);
}

std::optional<std::int32_t> request_id_of_unreadable(std::string_view payload, int server_version) {
  if (!version_supported(server_version)) return std::nullopt;
  FieldReader r(payload, "a server message");
  read_server_message(r, server_version);
  return r.request_id();
}

std::string encode_server_message(const ServerMessage& message, int server_version) {
  return std::visit(
      [server_version](const auto& m) -> std::string {
        using T = std::decay_t<decltype(m)>;
        const int v = server_version;
        if constexpr (std::is_same_v<T, ErrorMessage>) {
          auto w = start(MessageId::err_msg);
          if (v < min_server_version::error_time) w.integer(kErrMsgVersion);
          w.integer(m.id).integer(m.code).escaped_text(m.text);
          if (v >= min_server_version::advanced_order_reject) {
            w.escaped_text(m.advanced_order_reject_json);
          }
          if (v >= min_server_version::error_time) w.integer(m.error_time_ms);
          return w.finish();
        } else if constexpr (std::is_same_v<T, NextValidId>) {
          return start(MessageId::next_valid_id)
              .integer(kSimpleMessageVersion)
              .integer(m.order_id)
              .finish();
        } else if constexpr (std::is_same_v<T, ManagedAccounts>) {
          return start(MessageId::managed_accts)
              .integer(kSimpleMessageVersion)
              .text(fmt::format("{}", fmt::join(m.accounts, ",")))
              .finish();
        } else if constexpr (std::is_same_v<T, ContractData>) {
          auto w = start(MessageId::contract_data);
          detail::write_contract_data(w, m, v);
          return w.finish();
        } else if constexpr (std::is_same_v<T, ContractDataEnd>) {
          return start(MessageId::contract_data_end)
              .integer(kSimpleMessageVersion)
              .integer(m.req_id)
              .finish();
        } else if constexpr (std::is_same_v<T, MarketDepth>) {
          return start(MessageId::market_depth)
              .integer(kSimpleMessageVersion)
              .integer(m.req_id)
              .integer(m.position)
              .integer(m.operation)
              .integer(m.side)
              .real(m.price)
              .decimal(m.size)
              .finish();
        } else if constexpr (std::is_same_v<T, MarketDepthL2>) {
          return start(MessageId::market_depth_l2)
              .integer(kSimpleMessageVersion)
              .integer(m.req_id)
              .integer(m.position)
              .text(m.market_maker)
              .integer(m.operation)
              .integer(m.side)
              .real(m.price)
              .decimal(m.size)
              .boolean(m.is_smart_depth)
              .finish();
        } else if constexpr (std::is_same_v<T, TickByTickTrade>) {
          return start(MessageId::tick_by_tick)
              .integer(m.req_id)
              .integer(static_cast<int>(m.tick_type))
              .integer(m.time)
              .real(m.price)
              .decimal(m.size)
              .integer(m.mask)
              .text(m.exchange)
              .text(m.special_conditions)
              .finish();
        } else if constexpr (std::is_same_v<T, TickByTickBidAsk>) {
          return start(MessageId::tick_by_tick)
              .integer(m.req_id)
              .integer(static_cast<int>(TickByTickType::bid_ask))
              .integer(m.time)
              .real(m.bid_price)
              .real(m.ask_price)
              .decimal(m.bid_size)
              .decimal(m.ask_size)
              .integer(m.mask)
              .finish();
        } else if constexpr (std::is_same_v<T, CurrentTime>) {
          return start(MessageId::current_time)
              .integer(kSimpleMessageVersion)
              .integer(m.time)
              .finish();
        } else if constexpr (std::is_same_v<T, TickByTickMidPoint>) {
          return start(MessageId::tick_by_tick)
              .integer(m.req_id)
              .integer(static_cast<int>(TickByTickType::mid_point))
              .integer(m.time)
              .real(m.mid_point)
              .finish();
        } else {
          static_assert(std::is_same_v<T, Unknown>);
          return {};
        }
      },
      message);
}

}  // namespace quelmir::ibkr::codec
