/*
 * Sorts a recording into streams, one per data request, in a single pass over the frames in
 * recorded order. A client frame that decodes to one of four request kinds opens a stream and
 * claims its request id; a gateway frame is then filed under the stream holding its id at that
 * point. The replay looks streams up by recorded_name() too, so a change to that text changes what
 * a client's request matches.
 */
#include "recording_index.hpp"

#include <type_traits>
#include <unordered_map>

#include "quelmir/ibkr/codec/requests.hpp"

namespace quelmir::sim {

namespace codec = ibkr::codec;

namespace {

template <class Message>
concept WithReqId = requires(Message m) {
  // Matches by member name, so a message type that has a req_id is handled below without being
  // listed.
  m.req_id;
};

struct NewRequest {
  StreamKind kind;
  std::int32_t req_id;
  std::string symbol;
};

// Cancels and the other requests give nullopt: they open no stream and leave the id with the
// stream it already has.
std::optional<NewRequest> new_request(const codec::ClientRequest& request) {
  if (const auto* r = std::get_if<codec::ReqContractData>(&request)) {
    return NewRequest{StreamKind::contract, r->req_id, recorded_name(r->contract)};
  }
  if (const auto* r = std::get_if<codec::ReqMktDepth>(&request)) {
    return NewRequest{StreamKind::depth, r->req_id, recorded_name(r->contract)};
  }
  if (const auto* r = std::get_if<codec::ReqTickByTickData>(&request)) {
    return NewRequest{StreamKind::ticks, r->req_id, recorded_name(r->contract)};
  }
  if (const auto* r = std::get_if<codec::ReqMktData>(&request)) {
    return NewRequest{StreamKind::quotes, r->req_id, recorded_name(r->contract)};
  }
  return std::nullopt;
}

}  // namespace

std::string recorded_name(const codec::Contract& contract) {
  if (contract.sec_type != "FUT") return contract.symbol;
  // A root's months, and its lookups at one exchange and another, are streams of their own.
  std::string name = contract.symbol;
  const auto& month = contract.local_symbol.empty() ? contract.last_trade_date_or_contract_month
                                                    : contract.local_symbol;
  if (!month.empty()) name += " " + month;
  // Symbol ES with month 202503 at CME gives "ES 202503 @CME"; with no month named, "ES @CME".
  return name + " @" + contract.exchange;
}

std::optional<std::int32_t> request_id_of(const codec::ServerMessage& message) {
  return std::visit(
      [](const auto& m) -> std::optional<std::int32_t> {
        using Message = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<Message, codec::ErrorMessage>) {
          // An error with a negative id belongs to no request and falls through to nullopt.
          if (m.id >= 0) return m.id;
        } else if constexpr (WithReqId<Message>) {
          return m.req_id;
        }
        return std::nullopt;
      },
      message);
}

void set_request_id(codec::ServerMessage& message, std::int32_t req_id) {
  std::visit(
      [req_id](auto& m) {
        using Message = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<Message, codec::ErrorMessage>) {
          m.id = req_id;
        } else if constexpr (WithReqId<Message>) {
          m.req_id = req_id;
        }
      },
      message);
}

RecordingIndex index_recording(const Recording& recording) {
  RecordingIndex index;
  index.header = recording.header;
  const int version = recording.header.server_version;
  std::unordered_map<std::int32_t, std::size_t> stream_of_id;
  for (const auto& frame : recording.frames) {
    if (frame.direction == Direction::from_client) {
      const auto request = codec::decode_client_request(frame.payload, version);
      if (!request) continue;
      const auto asked = new_request(*request);
      if (!asked) continue;
      // The size before the push_back below is the new stream's position, so both lookups must be
      // filled in first. A reused id is overwritten here and points to the newer stream from now
      // on.
      stream_of_id[asked->req_id] = index.streams.size();
      index.by_request[{asked->kind, asked->symbol}].push_back(index.streams.size());
      index.streams.push_back({asked->kind, asked->symbol, asked->req_id, frame.time_us, {}});
      continue;
    }
    auto message = codec::decode_server_message(frame.payload, version);
    if (!message) continue;
    const auto req_id = request_id_of(*message);
    const auto stream = req_id ? stream_of_id.find(*req_id) : stream_of_id.end();
    if (stream != stream_of_id.end()) {
      index.streams[stream->second].frames.push_back({frame.time_us, std::move(*message)});
    } else if (index.streams.empty()) {
      // Kept as recorded bytes, which the replay frames and sends without encoding them again.
      index.startup.push_back(frame.payload);
    } else {
      ++index.unplaced;
    }
  }
  return index;
}

}  // namespace quelmir::sim
