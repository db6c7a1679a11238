/*
 * Checks two functions by direct call, with no gateway running: one picks what a quote line does
 * after a broker error, the other turns a gateway message into the ticks a consumer gets. The
 * reaction depends on the error and on whether delayed figures were already asked for, so 354
 * leads to ask_delayed the first time and to refused the second. Each row stands alone, as nothing
 * is carried from one call to the next.
 */
#include "quote_plan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quelmir/ibkr/client_errc.hpp"

namespace quelmir::ibkr::detail {
namespace {

TEST(QuotePlan, WhatABrokerErrorDoesToTheQuoteLine) {
  struct Case {
    int code;  // 0: the client's own, no code
    bool delayed_asked;
    QuoteErrorReaction reaction;
  };
  const Case cases[] = {
      {10089, false, QuoteErrorReaction::ask_delayed},
      {354, false, QuoteErrorReaction::ask_delayed},
      // Delayed figures refused as well: nothing left to ask for.
      {10089, true, QuoteErrorReaction::refused},
      {354, true, QuoteErrorReaction::refused},
      {10167, false, QuoteErrorReaction::delayed_follow},
      {10168, false, QuoteErrorReaction::refused},
      {10168, true, QuoteErrorReaction::refused},
      {200, false, QuoteErrorReaction::refused},
      {10090, false, QuoteErrorReaction::log_only},
      {10091, true, QuoteErrorReaction::log_only},
      {2104, false, QuoteErrorReaction::log_only},
      {0, false, QuoteErrorReaction::log_only},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << (c.delayed_asked ? " delayed" : " live"));
    // Code 0 becomes an empty error_code, not a broker error numbered 0, so the last row covers an
    // error without a broker number.
    const BrokerError error{c.code ? broker_error_code(c.code) : std::error_code{}, "text"};
    EXPECT_EQ(quote_error_reaction(error, c.delayed_asked), c.reaction);
  }
}

TEST(QuotePlan, TickMessagesIntoQuoteTicks) {
  // 2^63 as a size means no size was given: the TickSize row that carries it must give no tick at
  // all, as NAN in a TickPrice leaves the price alone.
  const double unset = 0x1p63;
  struct Case {
    const char* name;
    QuoteItem item;
    std::vector<QuoteTick> ticks;
  };
  // Order counts in the comparison: price first, then size. Type 4 at 10.5 with 300 gives numbers
  // 4 and 5, its delayed counterpart 68 gives 68 and 71, while type 6 has no size tick, so its 0
  // is not passed on.
  const Case cases[] = {
      {"last with its size",
       codec::TickPrice{1, 4, 10.5, 300, 0},
       {QuoteNumber{4, 10.5}, QuoteNumber{5, 300}}},
      {"delayed last with its size",
       codec::TickPrice{1, 68, 10.5, 300, 0},
       {QuoteNumber{68, 10.5}, QuoteNumber{71, 300}}},
      {"last, size unset", codec::TickPrice{1, 4, 10.5, NAN, 0}, {QuoteNumber{4, 10.5}}},
      {"high: no size", codec::TickPrice{1, 6, 11.0, 0, 0}, {QuoteNumber{6, 11.0}}},
      {"volume", codec::TickSize{1, 8, 12345}, {QuoteNumber{8, 12345}}},
      {"size unset", codec::TickSize{1, 8, unset}, {}},
      {"halted", codec::TickGeneric{1, 49, 1}, {QuoteNumber{49, 1}}},
      {"RT_VOLUME", codec::TickString{1, 48, ";;1;2;3;false"}, {QuoteText{48, ";;1;2;3;false"}}},
      {"data type", codec::MarketDataType{1, 3}, {QuoteDataKind{3}}},
      {"stream end", StreamEnd{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quote_ticks(c.item), c.ticks);
  }
}

}  // namespace
}  // namespace quelmir::ibkr::detail
