#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "book_walk.hpp"
#include "quelmir/ibkr/codec/messages.hpp"

namespace quelmir::sim {

struct SentTrade {
  std::int64_t time = 0;  // Unix seconds, as sent
  std::int64_t price_cents = 0;
  std::int64_t size = 0;
  std::string_view exchange;
};

// The JSON lines --dump-book, --dump-trades and --dump-quotes print when a stream stops, so that a
// test can compare what a receiver built with what the sim holds. A side is the broker's list of
// rows, position 0 first:
//   {"req_id":N,"bids":[[price,size,"mm"],...],"asks":[...]}
//   {"req_id":N,"trades":[[time,price,size,"exchange"],...]}
std::string book_report(int req_id, const std::vector<DepthRow>& bids,
                        const std::vector<DepthRow>& asks);
std::string trades_report(int req_id, const std::vector<SentTrade>& trades);
// The ticks of a quote line in the order sent, each as its message and tick type and values:
//   {"req_id":N,"ticks":[["price",type,price,size,mask],["size",type,size],
//                        ["generic",type,value],["string",type,"text"],...]}
std::string quotes_report(int req_id, const std::vector<ibkr::codec::ServerMessage>& ticks);

// Prices go out as dollars; the sim keeps cents so that its grid stays exact.
inline double dollars(std::int64_t cents) {
  return static_cast<double>(cents) / 100.0;
}

}  // namespace quelmir::sim
