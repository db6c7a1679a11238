/*
 * Runs command lines through parse_args and checks both the resulting ParsedArgs and the text
 * start_up_warning makes of it. The tables of accepted lines go through expect_cases, which
 * compares the whole result at once, so an option that disturbs another field fails its case too.
 * Expected values come from with, which starts at the default Args and changes only the fields a
 * case is about. Refused lines have their own table, because there the reason and the surviving
 * symbol matter. Tests share no state.
 */
#include "quelmir/config/args.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelmir {

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Args and
// outside the unnamed one below. Text is quoted and a missing value is the bare word absent, so an
// empty symbol and no symbol look different in a failure.
void PrintTo(const Args& args, std::ostream* out) {
  *out << "{symbol=" << (args.symbol ? "\"" + *args.symbol + "\"" : std::string("absent"))
       << " host=\"" << args.host
       << "\" port=" << (args.port ? std::to_string(*args.port) : std::string("absent"))
       << " client_id=" << args.client_id << " ibkr_rows=" << args.ibkr_rows
       << " depth=" << args.depth << "}";
}

// Builds on the overload for Args, then adds what the parser reported about the line.
void PrintTo(const ParsedArgs& parsed, std::ostream* out) {
  PrintTo(parsed.args, out);
  *out << " not_understood="
       << (parsed.not_understood ? "\"" + *parsed.not_understood + "\"" : std::string("absent"))
       << " depth_asked="
       << (parsed.depth_asked ? std::to_string(*parsed.depth_asked) : std::string("absent"));
}

namespace {

// The arguments leave out the program path. The views do not own their text, so a case has to be
// built from string literals or other text that outlives it.
struct Case {
  std::vector<std::string_view> arguments;
  Args expected;
};

// Brackets show where each argument begins and ends: a future given as one argument reads [/ES
// 202703], given as two it reads [/ES] [202703].
std::string describe(const std::vector<std::string_view>& arguments) {
  std::string text = "arguments:";
  for (const auto argument : arguments) text.append(" [").append(argument).append("]");
  return text;
}

// For lines that must be understood in full. The expected value gives no depth_asked, so depths
// outside 1 to 50 belong in the clamping test instead.
void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.arguments));
    EXPECT_EQ(parse_args(c.arguments), (ParsedArgs{c.expected, std::nullopt}));
  }
}

// Hands a default Args to the callable by reference and returns the changed copy. Setting only
// port to 4002, for example, also demands that depth is still the default.
Args with(auto change) {
  Args args;
  change(args);
  return args;
}

// Spells most defaults out as literals, since the other tests start from Args{} and would silently
// follow a changed default.
TEST(ParseArgs, DefaultsMatchTheOptionTable) {
  const Args args;
  EXPECT_EQ(args.symbol, std::nullopt);
  EXPECT_EQ(args.host, kDefaultHost);
  EXPECT_EQ(args.port, std::nullopt);  // the connect looks for the gateway, 30401 last
  EXPECT_EQ(kSimulatorPort, 30401);
  EXPECT_EQ(args.client_id, 1100);
  EXPECT_EQ(args.ibkr_rows, 10);
  EXPECT_EQ(args.depth, 7u);
}

// Besides the two spellings, the rows hold the edges: ports 0 and 65535, client ids at both ends
// of 32 bits, and a negative number as a separate argument, which is a value and not an option.
// Only the first equals sign splits, so --host=a=b gives a=b, and after a bare -- even --host= is
// a symbol.
TEST(ParseArgs, AcceptsEveryOptionInBothSpellings) {
  expect_cases({
      {{}, Args{}},
      {{"abat"}, with([](Args& a) { a.symbol = "abat"; })},
      // A future: a leading slash, and a month in the same argument.
      {{"/es"}, with([](Args& a) { a.symbol = "/es"; })},
      {{"/ES 202703", "--depth=3"}, with([](Args& a) {
         a.symbol = "/ES 202703";
         a.depth = 3;
       })},
      {{"--host", "gw.local"}, with([](Args& a) { a.host = "gw.local"; })},
      {{"--host="}, with([](Args& a) { a.host = ""; })},
      {{"--host", ""}, with([](Args& a) { a.host = ""; })},
      {{"--host=", "AAPL"}, with([](Args& a) {
         // The equals sign already ended the option, so the next argument is not taken as the host
         // and becomes the symbol.
         a.host = "";
         a.symbol = "AAPL";
       })},
      {{"--host=a=b"}, with([](Args& a) { a.host = "a=b"; })},
      {{"--", "--host="}, with([](Args& a) { a.symbol = "--host="; })},
      {{"--port=4002"}, with([](Args& a) { a.port = 4002; })},
      {{"--port", "0"}, with([](Args& a) { a.port = 0; })},
      {{"--port", "65535"}, with([](Args& a) { a.port = 65535; })},
      {{"--client-id", "-2147483648"}, with([](Args& a) { a.client_id = INT32_MIN; })},
      {{"--client-id=2147483647"}, with([](Args& a) { a.client_id = INT32_MAX; })},
      {{"--ibkr-rows=-5"}, with([](Args& a) { a.ibkr_rows = -5; })},
      {{"--ibkr-rows", "-5"}, with([](Args& a) { a.ibkr_rows = -5; })},
      {{"--depth", "1"}, with([](Args& a) { a.depth = 1; })},
      {{"--depth=50"}, with([](Args& a) { a.depth = 50; })},
  });
}

// The window shows 1 to 50 levels: a depth outside is brought to the nearer end, and said.
TEST(ParseArgs, ADepthOutsideOneToFiftyIsClampedAndSaid) {
  // Hides the outer Case within this test. The warning quotes the number asked for while shown is
  // the clamped one: 51 gives depth 50 and a text that still says 51. The last row is the largest
  // 64-bit value; one more is a bad value in the failure table.
  struct Case {
    std::string_view text;
    std::uint64_t shown;
    const char* warning;
  } cases[] = {
      {"0", 1, "--depth 0 is outside 1 to 50; showing 1"},
      {"51", 50, "--depth 51 is outside 1 to 50; showing 50"},
      {"100", 50, "--depth 100 is outside 1 to 50; showing 50"},
      {"18446744073709551615", 50, "--depth 18446744073709551615 is outside 1 to 50; showing 50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The symbol is there to show that clamping keeps the rest of the line, unlike a failure.
    const std::vector<std::string_view> arguments = {"AAPL", "--depth", c.text};
    const auto parsed = parse_args(arguments);
    EXPECT_EQ(parsed.args, with([&](Args& a) {
                a.symbol = "AAPL";
                a.depth = c.shown;
              }));
    // A clamped depth counts as understood, so the warning has to come without a not_understood
    // reason.
    EXPECT_EQ(parsed.not_understood, std::nullopt);
    EXPECT_EQ(start_up_warning(parsed), c.warning);
  }
  EXPECT_EQ(start_up_warning(parse_args(std::vector<std::string_view>{"--depth", "7"})),
            std::nullopt);
}

// One expected value serves all the lines, which differ only in spelling and in where the symbol
// stands, the last one after a bare --.
TEST(ParseArgs, SymbolMayStandAnywhereAmongTheOptions) {
  const Args expected = with([](Args& a) {
    a.symbol = "AAPL";
    a.host = "10.0.0.5";
    a.port = 4002;
    a.depth = 12;
  });
  expect_cases({
      {{"AAPL", "--host", "10.0.0.5", "--port=4002", "--depth", "12"}, expected},
      {{"--host", "10.0.0.5", "AAPL", "--port=4002", "--depth", "12"}, expected},
      {{"--host=10.0.0.5", "--port", "4002", "--depth=12", "AAPL"}, expected},
      {{"--host=10.0.0.5", "--port", "4002", "--depth=12", "--", "AAPL"}, expected},
  });
}

// Any failure discards the command line, the valid options included, and names the first
// thing that was not understood. The symbol stays when nothing else can be it: a typo in an
// option must not cost the trader the feed.
TEST(ParseArgs, AnyFailureGivesTheDefaultsButACertainSymbolAndSaysWhy) {
  const std::optional<std::string> none;
  const std::optional<std::string> aapl = "AAPL";
  // The reason is compared word for word, and the symbol is the only field that may differ from
  // the defaults.
  struct Case {
    std::vector<std::string_view> arguments;
    std::string why;
    std::optional<std::string> symbol;
  };
  // Whether the symbol survives depends on what else it could be. In --port 70000 AAPL the number
  // is used up as the bad value, so AAPL is certain; in --port AAPL it was itself the value. After
  // --prot, 7497 may be the value but AAPL behind it cannot be. Two candidates, as in AAPL MSFT,
  // leave none.
  const std::vector<Case> cases = {
      {{"AAPL", "--port", "70000"}, "Bad value '70000' for --port", aapl},
      {{"--port", "70000", "AAPL"}, "Bad value '70000' for --port", aapl},
      {{"--port", "AAPL"}, "Bad value 'AAPL' for --port", none},
      {{"--port=-1"}, "Bad value '-1' for --port", none},
      {{"--port", "4002x"}, "Bad value '4002x' for --port", none},
      {{"--port", "0x10"}, "Bad value '0x10' for --port", none},
      {{"--port="}, "Bad value '' for --port", none},
      {{"--client-id", "2147483648"}, "Bad value '2147483648' for --client-id", none},
      {{"--ibkr-rows", "1.5", "msft"}, "Bad value '1.5' for --ibkr-rows", "msft"},
      {{"--depth", "-1"}, "Bad value '-1' for --depth", none},
      {{"--depth", "-0"}, "Bad value '-0' for --depth", none},
      {{"--depth=18446744073709551616"}, "Bad value '18446744073709551616' for --depth", none},
      {{"AAPL", "MSFT"}, "Unexpected argument 'MSFT'", none},
      // The month of a future belongs in the same argument as its root.
      {{"/ES", "202703"}, "Unexpected argument '202703'", none},
      {{"AAPL", "--prot", "7497"}, "Unknown option --prot", aapl},
      {{"--prot", "7497", "AAPL"}, "Unknown option --prot", aapl},
      {{"AAPL", "--prot=7497", "--port", "7497"}, "Unknown option --prot", aapl},
      // Right after an unknown option, AAPL may be its value.
      {{"--verbose", "AAPL"}, "Unknown option --verbose", none},
      {{"AAPL", "--verbose"}, "Unknown option --verbose", aapl},
      {{"AAPL", "-p", "4002"}, "Unknown option -p", aapl},
      {{"AAPL", "--version"}, "Unknown option --version", aapl},
      {{"AAPL", "--port", "1", "--port", "2"}, "--port: At Most 1 required but received 2", aapl},
      {{"AAPL", "--", "MSFT"}, "Unexpected argument 'MSFT'", none},
      {{"AAPL", "--", "--"}, "Unexpected argument '--'", none},
      {{"AAPL", "--help"}, "No help option (see man quelmir)", aapl},
      {{"-h", "AAPL"}, "No help option (see man quelmir)", aapl},
      {{"--help"}, "No help option (see man quelmir)", none},
      {{"AAPL", "--host", "gw\xff"}, "An argument is not valid UTF-8", aapl},
      {{"\xc3\x28"}, "An argument is not valid UTF-8", none},
      {{"\xed\xa0\x80"}, "An argument is not valid UTF-8", none},
      {{"\xc0\xaf"}, "An argument is not valid UTF-8", none},
      {{"\xf4\x90\x80\x80"}, "An argument is not valid UTF-8", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.arguments));
    // Starting from the defaults proves that valid options are dropped too: in the row with
    // --prot=7497 and --port 7497, the port must come back absent.
    EXPECT_EQ(parse_args(c.arguments),
              (ParsedArgs{with([&](Args& a) { a.symbol = c.symbol; }), c.why}));
  }
}

// The text ends after the word defaults when no symbol was kept, and a line understood in full
// gives no warning at all.
TEST(ParseArgs, TheWarningSaysWhatWasKept) {
  EXPECT_EQ(start_up_warning(parse_args(std::vector<std::string_view>{"AAPL", "--prot", "7497"})),
            "Unknown option --prot; starting with defaults for everything but the symbol AAPL");
  EXPECT_EQ(start_up_warning(parse_args(std::vector<std::string_view>{"--prot", "-1"})),
            "Unknown option --prot; starting with defaults");
  EXPECT_EQ(start_up_warning(parse_args(std::vector<std::string_view>{"AAPL"})), std::nullopt);
}

// CLI11's own words for a missing value name the option; they are passed on as they stand.
TEST(ParseArgs, AMissingValueIsNamed) {
  const auto parsed = parse_args(std::vector<std::string_view>{"AAPL", "--port"});
  EXPECT_EQ(parsed.args, with([](Args& a) { a.symbol = "AAPL"; }));
  // Has to be an ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(parsed.not_understood);
  // Looks only for the option's name, so a change in the library's wording does not fail the test.
  EXPECT_NE(parsed.not_understood->find("--port"), std::string::npos) << *parsed.not_understood;
}

// The counterpart of the UTF-8 refusals above: well-formed sequences of two and four bytes reach
// the symbol unchanged.
TEST(ParseArgs, AcceptsMultiByteUtf8) {
  expect_cases({
      {{"caf\xc3\xa9"}, with([](Args& a) { a.symbol = "caf\xc3\xa9"; })},
      {{"\xf0\x9f\x93\x88"}, with([](Args& a) { a.symbol = "\xf0\x9f\x93\x88"; })},
  });
}

TEST(ParseArgs, PrintsNothingOnAnyPath) {
  // Covers help, an unknown option, a bad value, a surplus argument, a missing value and one good
  // line.
  const std::vector<std::vector<std::string_view>> command_lines = {
      {"--help"}, {"-h"}, {"--nope"}, {"--port", "70000"}, {"a", "b"}, {"--port"}, {"abat"}};
  for (const auto& arguments : command_lines) {
    SCOPED_TRACE(describe(arguments));
    // gtest allows one capture per stream at a time, so both must be fetched below before the next
    // pass starts new ones.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    (void)parse_args(arguments);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(ParseArgs, ArgvFormSkipsTheProgramPath) {
  // The count passed below includes the path. Were the path not skipped, it would be read as the
  // symbol and abat would be a surplus argument. The array has no closing null pointer, so the
  // parser must go by the count.
  const char* argv[] = {"/usr/bin/quelmir", "abat", "--depth=3"};
  EXPECT_EQ(parse_args(3, argv).args, with([](Args& a) {
              a.symbol = "abat";
              a.depth = 3;
            }));
}

}  // namespace
}  // namespace quelmir
