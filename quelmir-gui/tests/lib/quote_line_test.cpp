/*
 * Feeds hand-written tick sequences to a QuoteLine and compares the payload it builds, or that
 * payload's JSON text, with the expected figures. Most tests go through line_after, which starts
 * from a fresh line, so nothing carries over between cases. The tests of the volume unit and of
 * take_change hold their own QuoteLine, because they need a constructor argument or look at the
 * line between ticks. The order within a sequence matters: a change of data type can clear figures
 * that came earlier.
 */
#include "quote_line.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "payloads.hpp"

namespace quelmir::app {
namespace {

// Applies the ticks in the order given to a default QuoteLine, whose volumes are multiplied by
// 100.
QuoteUpdatePayload line_after(const std::vector<QuoteTick>& ticks) {
  QuoteLine line;
  for (const auto& tick : ticks) line.apply(tick);
  return line.line();
}

// Comparing text rather than fields also pins the key order and the number format the page
// receives, such as 102.0 for a price but 300 for a size.
std::string json_after(const std::vector<QuoteTick>& ticks) {
  return dump_json(to_json(line_after(ticks)));
}

TEST(QuoteLine, ChangeIsAgainstThePriorClose) {
  struct Case {
    const char* name;
    std::vector<QuoteTick> ticks;
    std::optional<double> change;
    std::optional<double> change_pct;
  };
  // The percentage is taken of the prior close: 205 against 200 is 5.0, and 5.0 / 200 * 100 = 2.5.
  // The delayed pair, 49 against 50, gives -1.0 and -2.0. Either tick may come first, and with one
  // of them absent both results stay empty.
  const Case cases[] = {
      {"up", {QuoteNumber{9, 200.0}, QuoteNumber{4, 205.0}}, 5.0, 2.5},
      {"down, close after last", {QuoteNumber{4, 99.0}, QuoteNumber{9, 100.0}}, -1.0, -1.0},
      {"no prior close", {QuoteNumber{4, 99.0}}, std::nullopt, std::nullopt},
      {"no last", {QuoteNumber{9, 100.0}}, std::nullopt, std::nullopt},
      // The broker's "none yet" price is not a close of 0 (nor a change of infinite per cent).
      {"close of -1", {QuoteNumber{9, -1.0}, QuoteNumber{4, 10.0}}, std::nullopt, std::nullopt},
      {"close of 0", {QuoteNumber{9, 0.0}, QuoteNumber{4, 10.0}}, std::nullopt, std::nullopt},
      {"delayed", {QuoteNumber{75, 50.0}, QuoteNumber{68, 49.0}}, -1.0, -2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto line = line_after(c.ticks);
    // These are assertions because the dereferences below need both sides to agree on having a
    // value; a mismatch leaves the test at once, without trying the later cases.
    ASSERT_EQ(line.change.has_value(), c.change.has_value());
    ASSERT_EQ(line.change_pct.has_value(), c.change_pct.has_value());
    if (c.change) {
      EXPECT_DOUBLE_EQ(*line.change, *c.change);
    }
    if (c.change_pct) {
      EXPECT_DOUBLE_EQ(*line.change_pct, *c.change_pct);
    }
  }
}

TEST(QuoteLine, TheWholeLineAsThePageGetsIt) {
  // Before any tick the figures are null rather than zero, so the page can tell "not known" from a
  // real 0, while the data type already reads live.
  EXPECT_EQ(json_after({}),
            R"({"last":null,"last_size":null,"change":null,"change_pct":null,"volume":null,)"
            R"("vwap":null,"high":null,"low":null,"open":null,"prior_close":null,)"
            R"("halt":"unknown","data_type":"live","reason":null})");
  // The change is 102 - 100 = 2.0, which is also 2.0 per cent of 100. The volume is 12345 * 100 =
  // 1234500, but the last size of 300 is not scaled. None of these number ticks fills vwap.
  EXPECT_EQ(json_after({QuoteNumber{9, 100.0}, QuoteNumber{14, 101.0}, QuoteNumber{6, 104.5},
                        QuoteNumber{7, 99.5}, QuoteNumber{4, 102.0}, QuoteNumber{5, 300.0},
                        QuoteNumber{8, 12345.0}, QuoteNumber{49, 0.0}}),
            R"({"last":102.0,"last_size":300,"change":2.0,"change_pct":2.0,"volume":1234500,)"
            R"("vwap":null,"high":104.5,"low":99.5,"open":101.0,"prior_close":100.0,)"
            R"("halt":"none","data_type":"live","reason":null})");
}

// The same figures from the delayed tick types, marked delayed whatever was said before, and
// never mixed with the live ones that came earlier.
TEST(QuoteLine, DelayedTicksGiveTheSameFiguresMarkedDelayed) {
  const auto live = line_after({QuoteNumber{9, 100.0}, QuoteNumber{14, 101.0},
                                QuoteNumber{6, 104.5}, QuoteNumber{7, 99.5}, QuoteNumber{4, 102.0},
                                QuoteNumber{5, 300.0}, QuoteNumber{8, 12.0}, QuoteNumber{49, 1.0}});
  // After two live ticks, each delayed tick stands in the same place as its live counterpart
  // above: 75 for 9, 76 for 14, 72 for 6, 73 for 7, 68 for 4, 71 for 5, 74 for 8 and 90 for 49.
  const auto delayed = line_after(
      {QuoteNumber{4, 7.0}, QuoteNumber{9, 7.0}, QuoteNumber{75, 100.0}, QuoteNumber{76, 101.0},
       QuoteNumber{72, 104.5}, QuoteNumber{73, 99.5}, QuoteNumber{68, 102.0},
       QuoteNumber{71, 300.0}, QuoteNumber{74, 12.0}, QuoteNumber{90, 1.0}});
  // Only the data type is altered in the copy, so the comparison holds all other fields to the
  // live result.
  auto expected = live;
  expected.data_type = QuoteDataType::delayed;
  EXPECT_EQ(delayed, expected);
  EXPECT_EQ(live.data_type, QuoteDataType::live);
}

TEST(QuoteLine, TheGatewaysDataTypeAndWhy) {
  struct Case {
    const char* name;
    std::vector<QuoteTick> ticks;
    QuoteDataType type;
    std::optional<std::string> reason;
    std::optional<double> last;
  };
  const std::string not_subscribed = "Requested market data is not subscribed. Displaying delayed";
  // A delayed number after kind 4 does not lower delayed-frozen to plain delayed. A reason
  // survives the kind 3 that follows it, but goes with the figures on a return to live. A refusal
  // is final here: neither the later price of 8.5 nor kind 3 undoes it, and the earlier 8.0 is
  // cleared.
  const Case cases[] = {
      {"frozen keeps the live figures",
       {QuoteNumber{4, 9.0}, QuoteDataKind{2}},
       QuoteDataType::frozen,
       std::nullopt,
       9.0},
      {"delayed frozen",
       {QuoteDataKind{4}, QuoteNumber{68, 9.0}},
       QuoteDataType::delayed_frozen,
       std::nullopt,
       9.0},
      {"delayed, told why",
       {QuoteNumber{4, 9.0}, QuoteDelayed{not_subscribed}, QuoteDataKind{3}, QuoteNumber{68, 8.0}},
       QuoteDataType::delayed,
       not_subscribed,
       8.0},
      // Delayed figures are never shown as live: back to live, the line starts over.
      {"delayed then live",
       {QuoteDelayed{not_subscribed}, QuoteNumber{68, 8.0}, QuoteDataKind{1}},
       QuoteDataType::live,
       std::nullopt,
       std::nullopt},
      {"refused",
       {QuoteNumber{68, 8.0}, QuoteRefused{"Delayed market data is not enabled"},
        QuoteNumber{68, 8.5}, QuoteDataKind{3}},
       QuoteDataType::refused,
       "Delayed market data is not enabled",
       std::nullopt},
      {"an unknown type changes nothing",
       {QuoteNumber{4, 9.0}, QuoteDataKind{7}},
       QuoteDataType::live,
       std::nullopt,
       9.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto line = line_after(c.ticks);
    // Optionals are compared whole, so an empty one equals only another empty one and no
    // dereference is needed.
    EXPECT_EQ(line.data_type, c.type);
    EXPECT_EQ(line.reason, c.reason);
    EXPECT_EQ(line.last, c.last);
  }
  EXPECT_EQ(data_type_name(QuoteDataType::delayed_frozen), "delayed-frozen");
  EXPECT_EQ(data_type_name(QuoteDataType::refused), "refused");
}

TEST(QuoteLine, RtVolume) {
  struct Case {
    const char* text;
    std::optional<double> last;
    std::optional<std::int64_t> last_size;
    std::optional<std::int64_t> volume;
    std::optional<double> vwap;
  };
  // The fields parted by semicolons are taken one by one: price, size, a time, day volume, vwap
  // and a flag. In the first case the volume becomes 67854 * 100 = 6785400 while the size stays 1.
  // In the last, the unreadable size leaves 50 in place although the price beside it is accepted,
  // and the empty volume and vwap set nothing.
  const Case cases[] = {
      {"701.28;1;1348075471534;67854;701.46918464;true", 701.28, 1, 6785400, 701.46918464},
      // A volume-only update leaves the last trade as it was.
      {";;1348075471534;67855;701.47;false", 700.0, 50, 6785500, 701.47},
      {"garbage", 700.0, 50, std::nullopt, std::nullopt},
      {"701.5;x;1348075471534;;;true", 701.5, 50, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The line is seeded with 700.0 and 50, so a field the text leaves alone shows the seed
    // instead of null.
    const auto line =
        line_after({QuoteNumber{4, 700.0}, QuoteNumber{5, 50.0}, QuoteText{48, c.text}});
    EXPECT_EQ(line.last, c.last);
    EXPECT_EQ(line.last_size, c.last_size);
    EXPECT_EQ(line.volume, c.volume);
    EXPECT_EQ(line.vwap, c.vwap);
  }
}

// A future's day volume comes in contracts, a stock's in round lots of 100 shares.
TEST(QuoteLine, VolumeIsCountedInTheInstrumentsUnit) {
  const std::vector<QuoteTick> ticks = {QuoteNumber{8, 12345.0}};
  QuoteLine stock;
  // The argument is the factor for day volume: 1 keeps 12345 as it is, where the default makes it
  // 1234500.
  QuoteLine future(1);
  for (const auto& tick : ticks) {
    stock.apply(tick);
    future.apply(tick);
  }
  EXPECT_EQ(stock.line().volume, 1234500);
  EXPECT_EQ(future.line().volume, 12345);
  // The factor holds for the volume inside the text as well, so 12350 stays 12350.
  future.apply(QuoteText{48, "5012.25;3;1348075471534;12350;5011.9;true"});
  EXPECT_EQ(future.line().volume, 12350);
  EXPECT_EQ(future.line().last_size, 3);
}

TEST(QuoteLine, HaltValues) {
  struct Case {
    double value;
    const char* halt;
  };
  // Values outside 0, 1 and 2 read as unknown. NAN needs care in the code under test, since it
  // compares false with every number and converting it to an integer is undefined.
  const Case cases[] = {{-1, "unknown"},   {0, "none"},    {1, "halted"},
                        {2, "volatility"}, {3, "unknown"}, {NAN, "unknown"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Ticks 49 and 90 must map each value to the same halt state.
    EXPECT_EQ(halt_name(line_after({QuoteNumber{49, c.value}}).halt), c.halt);
    EXPECT_EQ(halt_name(line_after({QuoteNumber{90, c.value}}).halt), c.halt);
  }
  // A halt lifted.
  EXPECT_EQ(line_after({QuoteNumber{49, 1}, QuoteNumber{49, 0}}).halt, HaltState::none);
}

TEST(QuoteLine, AChangeIsTakenOnce) {
  QuoteLine line;
  EXPECT_TRUE(line.take_change().has_value());  // the empty line, once
  EXPECT_FALSE(line.take_change().has_value());
  line.apply(QuoteNumber{4, 10.0});
  line.apply(QuoteNumber{4, 10.5});
  // Two ticks since the last take give one change, which carries the later price.
  const auto change = line.take_change();
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->last, 10.5);
  // The same price again, or a tick the line does not show, is no change.
  line.apply(QuoteNumber{4, 10.5});
  line.apply(QuoteNumber{1, 10.4});
  EXPECT_FALSE(line.take_change().has_value());
}

}  // namespace
}  // namespace quelmir::app
