#include "quelmir/config/args.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quelmir {

void PrintTo(const Args& args, std::ostream* out) {
  *out << "{symbol=" << (args.symbol ? "\"" + *args.symbol + "\"" : std::string("absent"))
       << " host=\"" << args.host << "\" port=" << args.port << " client_id=" << args.client_id
       << " ibkr_rows=" << args.ibkr_rows << " depth=" << args.depth << "}";
}

namespace {

struct Case {
  std::vector<std::string_view> arguments;
  Args expected;
};

std::string describe(const std::vector<std::string_view>& arguments) {
  std::string text = "arguments:";
  for (const auto argument : arguments) text.append(" [").append(argument).append("]");
  return text;
}

void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.arguments));
    EXPECT_EQ(parse_args(c.arguments), c.expected);
  }
}

Args with(auto change) {
  Args args;
  change(args);
  return args;
}

TEST(ParseArgs, DefaultsMatchTheOptionTable) {
  const Args args;
  EXPECT_EQ(args.symbol, std::nullopt);
  EXPECT_EQ(args.host, kDefaultHost);
  EXPECT_EQ(args.port, 30401);
  EXPECT_EQ(args.client_id, 1100);
  EXPECT_EQ(args.ibkr_rows, 10);
  EXPECT_EQ(args.depth, 7u);
}

TEST(ParseArgs, AcceptsEveryOptionInBothSpellings) {
  expect_cases({
      {{}, Args{}},
      {{"abat"}, with([](Args& a) { a.symbol = "abat"; })},
      {{"--host", "gw.local"}, with([](Args& a) { a.host = "gw.local"; })},
      {{"--host="}, with([](Args& a) { a.host = ""; })},
      {{"--host", ""}, with([](Args& a) { a.host = ""; })},
      {{"--host=", "AAPL"}, with([](Args& a) {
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
      {{"--depth", "0"}, with([](Args& a) { a.depth = 0; })},
      {{"--depth=18446744073709551615"}, with([](Args& a) { a.depth = UINT64_MAX; })},
  });
}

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

// Any failure discards the whole command line, the valid parts included.
TEST(ParseArgs, AnyFailureGivesTheWholeDefaultRecord) {
  expect_cases({
      {{"AAPL", "--port", "70000"}, Args{}},
      {{"--port=-1"}, Args{}},
      {{"--port", "4002x"}, Args{}},
      {{"--port", "0x10"}, Args{}},
      {{"--port="}, Args{}},
      {{"--client-id", "2147483648"}, Args{}},
      {{"--ibkr-rows", "1.5"}, Args{}},
      {{"--depth", "-1"}, Args{}},
      {{"--depth", "-0"}, Args{}},
      {{"--depth=18446744073709551616"}, Args{}},
      {{"AAPL", "MSFT"}, Args{}},
      {{"AAPL", "--verbose"}, Args{}},
      {{"AAPL", "-p", "4002"}, Args{}},
      {{"AAPL", "--version"}, Args{}},
      {{"AAPL", "--port"}, Args{}},
      {{"AAPL", "--port", "1", "--port", "2"}, Args{}},
      {{"AAPL", "--help"}, Args{}},
      {{"AAPL", "-h"}, Args{}},
      {{"AAPL", "--host", "gw\xff"}, Args{}},
      {{"\xc3\x28"}, Args{}},
      {{"\xed\xa0\x80"}, Args{}},
      {{"\xc0\xaf"}, Args{}},
      {{"\xf4\x90\x80\x80"}, Args{}},
  });
}

TEST(ParseArgs, AcceptsMultiByteUtf8) {
  expect_cases({
      {{"caf\xc3\xa9"}, with([](Args& a) { a.symbol = "caf\xc3\xa9"; })},
      {{"\xf0\x9f\x93\x88"}, with([](Args& a) { a.symbol = "\xf0\x9f\x93\x88"; })},
  });
}

TEST(ParseArgs, PrintsNothingOnAnyPath) {
  const std::vector<std::vector<std::string_view>> command_lines = {
      {"--help"}, {"-h"}, {"--nope"}, {"--port", "70000"}, {"a", "b"}, {"--port"}, {"abat"}};
  for (const auto& arguments : command_lines) {
    SCOPED_TRACE(describe(arguments));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    (void)parse_args(arguments);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(ParseArgs, ArgvFormSkipsTheProgramPath) {
  const char* argv[] = {"/usr/bin/quelmir", "abat", "--depth=3"};
  EXPECT_EQ(parse_args(3, argv), with([](Args& a) {
              a.symbol = "abat";
              a.depth = 3;
            }));
}

}  // namespace
}  // namespace quelmir
