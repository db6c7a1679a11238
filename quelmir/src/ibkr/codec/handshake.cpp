/*
 * Writes and reads the opening exchange of a connection. The client offers a version or a range of
 * versions as text, negotiate_version picks the highest one both sides share, and the server hello
 * answers with that version and a connection time as two fields. The decoders take frame payloads,
 * with kApiPrefix and the length already removed by FrameReader.
 */
#include "quelmir/ibkr/codec/handshake.hpp"

#include <fmt/format.h>

#include <charconv>

#include "field_decoder.hpp"
#include "field_encoder.hpp"
#include "field_list.hpp"
#include "quelmir/ibkr/codec/escape.hpp"
#include "quelmir/ibkr/codec/fields.hpp"
#include "quelmir/ibkr/codec/framing.hpp"

namespace quelmir::ibkr::codec {

namespace {

// Parses a non-negative version number filling all of `text`.
std::optional<int> parse_version(std::string_view text) {
  // from_chars would take a minus sign, so signs are refused up front. Empty text covers a missing
  // bound, as in "v100..".
  if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A negative version is a redirect, and the second field then holds the address.
template <class Io>
void fields(Io& io, detail::Target<Io, ServerHello>& hello) {
  io.int32("server version", hello.server_version);
  io.text("connection time", hello.connection_time);
}

}  // namespace

std::string encode_client_hello(const ClientHello& hello) {
  std::string body = hello.min_version == hello.max_version
                         ? fmt::format("v{}", hello.min_version)
                         : fmt::format("v{}..{}", hello.min_version, hello.max_version);
  if (!hello.options.empty()) body += " " + hello.options;
  // The prefix stands before the length and is not counted in it.
  std::string out(kApiPrefix);
  append_frame(out, body);
  return out;
}

Result<ClientHello> decode_client_hello(std::string_view payload) {
  const auto malformed = [&] {
    return Error{fmt::format("malformed client hello: '{}'", sanitize_utf8(payload.substr(0, 60)))};
  };
  std::string_view text = payload;
  if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  ClientHello hello;
  // The options are split off first, so that a ".." inside them is not mistaken for the range
  // separator.
  if (const auto space = text.find(' '); space != std::string_view::npos) {
    hello.options = sanitize_utf8(text.substr(space + 1));
    text = text.substr(0, space);
  }
  if (text.empty() || text[0] != 'v') return malformed();
  text.remove_prefix(1);
  const auto dots = text.find("..");
  // Without "..", `dots` is npos and the whole text is the minimum, which then serves as the
  // maximum too. "v100..176" gives 100 and 176.
  const auto min = parse_version(text.substr(0, dots));
  const auto max = dots == std::string_view::npos ? min : parse_version(text.substr(dots + 2));
  if (!min || !max || *min > *max) return malformed();
  hello.min_version = *min;
  hello.max_version = *max;
  return hello;
}

std::optional<int> negotiate_version(const ClientHello& client, int server_min, int server_max) {
  // The ranges must overlap. A client of 100 to 176 and a server of 150 to 200 settle on 176; a
  // client of 100 to 140 gets nothing.
  if (client.min_version > server_max || client.max_version < server_min) return std::nullopt;
  return std::min(client.max_version, server_max);
}

std::string encode_server_hello(const ServerHello& hello) {
  FieldWriter writer;
  detail::FieldEncoder io(writer);
  fields(io, hello);
  return writer.finish();
}

Result<std::optional<ServerHello>> decode_server_hello(std::string_view payload) {
  FieldReader reader(payload, "the server hello");
  // Another number of fields is no error but an empty optional, so the caller can tell "not a
  // server hello" from a hello that is malformed.
  if (reader.fields_left() != 2) return std::optional<ServerHello>{};
  ServerHello hello;
  detail::FieldDecoder io(reader);
  fields(io, hello);
  if (reader.failed()) return *reader.error();
  // This must come before check_server_version, which would report a negative version as one that
  // is too old.
  if (hello.server_version < 0) {
    return Error{
        fmt::format("the gateway redirects this connection to '{}'; redirects are not "
                    "supported",
                    hello.connection_time)};
  }
  if (auto checked = check_server_version(hello.server_version); !checked) return checked.error();
  return std::optional<ServerHello>{std::move(hello)};
}

Result<int> check_server_version(int server_version) {
  // Both bounds are inclusive. Only the too-old case carries an error code, so a caller can tell
  // it apart without reading the text.
  if (server_version < kMinServerVersion) {
    return Error{
        fmt::format(
            "the gateway speaks API server version {}, but this client needs at least {}; upgrade "
            "TWS or IB Gateway",
            server_version, kMinServerVersion),
        std::make_error_code(std::errc::protocol_not_supported)};
  }
  if (server_version > kMaxServerVersion) {
    return Error{fmt::format(
        "the gateway chose API server version {}, above the highest version {} this client "
        "offered",
        server_version, kMaxServerVersion)};
  }
  return server_version;
}

}  // namespace quelmir::ibkr::codec
