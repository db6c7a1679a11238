/*
 * Exercises the text fields that messages are built from. FieldReader walks a payload in order,
 * one call per field, and keeps its first failure instead of reporting it from each call, so a
 * caller may read a whole record and then ask failed(). Prices go through real() and sizes through
 * decimal(), which treat empty text, NaN and the sentinels differently. FieldWriter chains the
 * opposite calls, and finish() returns a frame whose payload starts after four length bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "codec_test_support.hpp"
#include "quelmir/ibkr/codec/fields.hpp"

namespace quelmir::ibkr::codec {
namespace {

using testing::payload;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FieldReader, ReadsNumbersInTheFormsIbSends) {
  struct Case {
    std::string text;
    double real;     // NaN: refused
    double decimal;  // NaN here means "unset" (NaN result); refused cases are in the next test
  };
  const double nan = std::nan("");
  // The sentinels sit next to ordinary values to pin exact matching: 2147483647 is an unset size,
  // but 2147483646 is a size. As a double, 9223372036854775807 rounds to 2^63, and
  // 9223372036854774784 is the nearest double below it, so that one must still read as a number.
  const Case cases[] = {
      {"10.25", 10.25, 10.25},
      {"0.0", 0, 0},
      {"-3", -3, -3},
      {"", 0, nan},  // empty: 0 for doubles, unset for sizes
      {"Infinity", kInf, kInf},
      {"-Infinity", -kInf, -kInf},
      // IB's unset sentinels: meaningful as prices, "no value" as sizes.
      {"1.7976931348623157E308", 1.7976931348623157E308, nan},
      {"2147483647", 2147483647, nan},
      {"9223372036854775807", 9223372036854775807.0, nan},
      {"-9223372036854775808", -9223372036854775807.0 - 1, nan},
      {"170141183460469231731687303715884105727", 0x1p127, nan},
      {"2147483646", 2147483646, 2147483646},
      {"9223372036854774784", 9223372036854774784.0, 9223372036854774784.0},
      {"1e-3", 0.001, 0.001},
      {".5", 0.5, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    // Each read consumes a field, so the text is sent twice: once to be read as a price, once as a
    // size.
    const auto bytes = payload({c.text, c.text});
    FieldReader r(bytes, "TEST");
    EXPECT_EQ(r.real("a"), c.real);
    const double d = r.decimal("b");
    // NaN is unequal even to itself, so an unset size cannot be checked with EXPECT_EQ.
    if (std::isnan(c.decimal)) {
      EXPECT_TRUE(std::isnan(d));
    } else {
      EXPECT_EQ(d, c.decimal);
    }
    // The streamed part is evaluated only when the check fails, which is when error() holds
    // something to dereference.
    EXPECT_FALSE(r.failed()) << r.error()->message;
  }
}

TEST(FieldReader, SizesAcceptNanAndThousandsSeparatorsPricesDoNot) {
  const auto bytes = payload({"NaN", "1,000", "NaN"});
  FieldReader r(bytes, "TEST");
  EXPECT_TRUE(std::isnan(r.decimal("size")));
  EXPECT_EQ(r.decimal("size"), 1000);
  // A refused field still returns 0, the same as a real zero or an empty price; only failed()
  // tells them apart.
  EXPECT_EQ(r.real("price"), 0);
  ASSERT_TRUE(r.failed());
  EXPECT_EQ(r.error()->message, "malformed field 'price' in TEST: 'NaN'");
}

TEST(FieldReader, ReadsIntegersStrictly) {
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
    std::int32_t value = 0;
  };
  // Well-formed digits that do not fit are told apart from bad syntax by the "(out of range)"
  // suffix: 2147483648 is one past the largest int32. Signs are accepted only as a minus, and no
  // blanks are skipped.
  const Case cases[] = {
      {"42", "", 42},
      {"-1", "", -1},
      {"", "", 0},
      {"2147483647", "", 2147483647},
      {"-2147483648", "", std::numeric_limits<std::int32_t>::min()},
      {"2147483648", "malformed field 'n' in TEST: '2147483648' (out of range)"},
      {"99999999999999999999",
       "malformed field 'n' in TEST: '99999999999999999999' (out of range)"},
      {"1.0", "malformed field 'n' in TEST: '1.0'"},
      {"abc", "malformed field 'n' in TEST: 'abc'"},
      {"+5", "malformed field 'n' in TEST: '+5'"},
      {" 5", "malformed field 'n' in TEST: ' 5'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    const auto bytes = payload({c.text});
    FieldReader r(bytes, "TEST");
    const auto v = r.int32("n");
    if (c.error.empty()) {
      EXPECT_FALSE(r.failed()) << r.error()->message;
      EXPECT_EQ(v, c.value);
    } else {
      ASSERT_TRUE(r.failed());
      EXPECT_EQ(r.error()->message, c.error);
    }
  }
}

TEST(FieldReader, RefusesMalformedDoubles) {
  // Several of these are forms strtod would take, such as hexadecimal, "inf" and "nan(1)". 1e999
  // is well formed but too large for a double, and gets the plain malformed message.
  for (const std::string text : {"abc", "1.2.3", "0x10", "inf", "nan(1)", "1e999", "12abc", "-"}) {
    SCOPED_TRACE(text);
    const auto bytes = payload({text, text});
    FieldReader prices(bytes, "TEST");
    prices.real("price");
    ASSERT_TRUE(prices.failed());
    EXPECT_EQ(prices.error()->message, "malformed field 'price' in TEST: '" + text + "'");
    FieldReader sizes(bytes, "TEST");
    sizes.decimal("size");
    EXPECT_TRUE(sizes.failed());
  }
}

TEST(FieldReader, FirstFailureSticksAndMissingFieldsAreNamed) {
  const auto bytes = payload({"1", "x", "3"});
  FieldReader r(bytes, "TEST");
  EXPECT_EQ(r.int32("a"), 1);
  EXPECT_EQ(r.int32("b"), 0);
  EXPECT_EQ(r.int32("c"), 0);  // not read: the first error stands
  EXPECT_EQ(r.error()->message, "malformed field 'b' in TEST: 'x'");

  // The second read runs past the end, and the message counts the fields that were there, here
  // one.
  const auto short_bytes = payload({"1"});
  FieldReader s(short_bytes, "TEST");
  s.int32("a");
  s.text("name");
  EXPECT_EQ(s.error()->message, "missing field 'name' in TEST (message ends after 1 fields)");
}

TEST(FieldReader, CountsCannotExceedTheFieldsLeft) {
  // The second argument is the number of fields per entry: 2 entries of 2 fields need exactly the
  // 4 that follow.
  const auto ok = payload({"2", "a", "b", "c", "d"});
  FieldReader r(ok, "TEST");
  EXPECT_EQ(r.count("n", 2), 2u);

  // 3 entries would need 6 of the 4 fields left. A negative count gets the same error, and
  // 2147483647 must be refused even though twice that does not fit in 32 bits. The returned 0
  // keeps a loop over the entries from running.
  for (const std::string n : {"3", "-1", "2147483647"}) {
    SCOPED_TRACE(n);
    const auto bytes = payload({n, "a", "b", "c", "d"});
    FieldReader bad(bytes, "TEST");
    EXPECT_EQ(bad.count("n", 2), 0u);
    ASSERT_TRUE(bad.failed());
    EXPECT_EQ(bad.error()->message,
              "malformed field 'n' in TEST: '" + n + "' (count exceeds the 4 fields left)");
  }
}

TEST(FieldReader, LongBadValuesAreShortenedInErrors) {
  // The closing "x" makes the number malformed; the error quotes the first 40 characters and then
  // three dots.
  const auto bytes = payload({std::string(1000, '9') + "x"});
  FieldReader r(bytes, "TEST");
  r.real("price");
  EXPECT_EQ(r.error()->message,
            "malformed field 'price' in TEST: '" + std::string(40, '9') + "...'");
}

TEST(FieldWriter, WritesShortestRoundTripNumbers) {
  // A NaN size is written as an empty field, which decimal() reads back as unset.
  const auto frame = FieldWriter{}
                         .real(10.25)
                         .real(0.1)
                         .real(kInf)
                         .real(-kInf)
                         .decimal(std::nan(""))
                         .decimal(300)
                         .integer(-1)
                         .boolean(true)
                         .finish();
  EXPECT_EQ(frame.substr(4),
            payload({"10.25", "0.1", "Infinity", "-Infinity", "", "300", "-1", "1"}));
  const auto body = frame.substr(4);
  FieldReader r(body, "TEST");
  EXPECT_EQ(r.real("a"), 10.25);
  EXPECT_EQ(r.real("b"), 0.1);
  EXPECT_EQ(r.real("c"), kInf);
  EXPECT_EQ(r.real("d"), -kInf);
}

}  // namespace
}  // namespace quelmir::ibkr::codec
