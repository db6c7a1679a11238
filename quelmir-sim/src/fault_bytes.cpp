/*
 * Builds broken input for client readers: the bad price is written field by field as text, while
 * the cut frame starts as a valid encoded message and keeps half its bytes, rounded down.
 */
#include "fault_bytes.hpp"

#include <string_view>

#include "quelmir/ibkr/codec/fields.hpp"
#include "quelmir/ibkr/codec/message_ids.hpp"
#include "quelmir/ibkr/codec/messages.hpp"

namespace quelmir::sim {

namespace codec = ibkr::codec;

std::string malformed_depth_frame(int req_id) {
  codec::FieldWriter w;
  w.integer(static_cast<int>(codec::MessageId::market_depth_l2)).integer(1);
  w.integer(req_id).integer(0).text("NSDQ").integer(0).integer(1).text("abc").integer(100);
  return w.boolean(true).finish();
}

std::string oversized_frame_header() {
  // The explicit length 4 is needed, since a view made from the literal alone would stop at the
  // first zero byte.
  return std::string(std::string_view("\x01\x00\x00\x00", 4));
}

std::string half_frame(int server_version) {
  const auto frame = codec::encode_server_message(
      codec::MarketDepthL2{0, 0, "NSDQ", 0, 1, 1.0, 100, true}, server_version);
  return frame.substr(0, frame.size() / 2);
}

}  // namespace quelmir::sim
