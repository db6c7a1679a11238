#pragma once

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

#include "quelmir/ibkr/codec/framing.hpp"
#include "quelmir/ibkr/codec/messages.hpp"
#include "quelmir/ibkr/codec/requests.hpp"
#include "quelmir/ibkr/codec/versions.hpp"

namespace quelmir::ibkr::codec::testing {

// A payload from its fields, each NUL-terminated as on the wire.
inline std::string payload(std::initializer_list<std::string_view> fields) {
  std::string out;
  for (auto f : fields) {
    out.append(f);
    out.push_back('\0');
  }
  return out;
}

inline std::string frame(std::string_view body) {
  std::string out;
  append_frame(out, body);
  return out;
}

// Bytes made readable: NUL as '|', other control bytes as \xNN.
inline std::string readable(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0) {
      out += '|';
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace quelmir::ibkr::codec::testing

namespace quelmir::ibkr::codec {

// Records print as the frame they encode to, which is what a failing fixture is about.
inline void PrintTo(const ServerMessage& m, std::ostream* os) {
  *os << testing::readable(encode_server_message(m, kMaxServerVersion));
}

}  // namespace quelmir::ibkr::codec
