#pragma once

#include <string>

namespace quelmir::sim {

// The broken frames a scenario can send, each a byte string a client reader must survive.

// A MARKET_DEPTH_L2 frame whose price is not a number, for depth request `req_id` (-1: none).
std::string malformed_depth_frame(int req_id);
// A frame header that announces more than the largest frame.
std::string oversized_frame_header();
// The first half of a depth frame in the layout of `server_version`; the rest never comes.
std::string half_frame(int server_version);

}  // namespace quelmir::sim
