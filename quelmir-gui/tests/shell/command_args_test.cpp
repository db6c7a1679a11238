// The shell's own argument checks, which run before any command body.
#include "command_args.hpp"

#include <gtest/gtest.h>

namespace quelmir::app {
namespace {

// Each reader takes the command name, the argument object and a key, and its result is
// dereferenced at once, so every input here must be one the reader accepts. The unrelated "extra"
// key must not disturb the others.
TEST(CommandArgs, ReadsWellTypedArguments) {
  Json args = Json::parse(R"({"symbol":" aapl ","depth":12,"enabled":true,"extra":[1]})");
  // The surrounding spaces must survive: the reader checks the type and leaves the text untrimmed.
  EXPECT_EQ(*string_arg("connect", args, "symbol"), " aapl ");
  EXPECT_EQ(*unsigned_arg("set_depth", args, "depth"), 12u);
  EXPECT_EQ(*bool_arg("set_always_on_top", args, "enabled"), true);
  EXPECT_EQ(*unsigned_arg("set_depth", Json::parse(R"({"depth":0})"), "depth"), 0u);
  // This is 2^64 - 1, the largest 64-bit unsigned value; the next integer up is among the rejected
  // cases below.
  EXPECT_EQ(*unsigned_arg("set_depth", Json::parse(R"({"depth":18446744073709551615})"), "depth"),
            18446744073709551615u);
  // Built in code rather than parsed: a signed but non-negative integer is fine too.
  Json built = Json::object();
  built["depth"] = 5;
  EXPECT_EQ(*unsigned_arg("set_depth", built, "depth"), 5u);
}

TEST(CommandArgs, RejectsMissingAndMistypedArguments) {
  // One failing call: args is JSON text parsed inside the loop, and name is both the key to read
  // and the choice of reader.
  struct Case {
    const char* command;
    const char* args;
    const char* name;
    // Compared in full, so a change of wording must be made here too, and in the bridge window
    // test's commands scenario, which expects some of the same texts.
    const char* error;
  };
  // A null counts as missing, not as mistyped. Nothing is converted: "12", true and 1 fail where
  // another type is due, and 1e3 fails although its value is the whole number 1000.
  const Case cases[] = {
      {"connect", "{}", "symbol",
       "Invalid arguments for command connect: missing argument \"symbol\""},
      {"connect", R"({"symbol":null})", "symbol",
       "Invalid arguments for command connect: missing argument \"symbol\""},
      {"connect", R"({"symbol":42})", "symbol",
       "Invalid arguments for command connect: argument \"symbol\" must be a string"},
      {"connect", R"({"symbol":["AAPL"]})", "symbol",
       "Invalid arguments for command connect: argument \"symbol\" must be a string"},
      {"set_depth", "{}", "depth",
       "Invalid arguments for command set_depth: missing argument \"depth\""},
      {"set_depth", R"({"depth":-1})", "depth",
       "Invalid arguments for command set_depth: argument \"depth\" must be a non-negative "
       "integer"},
      {"set_depth", R"({"depth":2.5})", "depth",
       "Invalid arguments for command set_depth: argument \"depth\" must be a non-negative "
       "integer"},
      {"set_depth", R"({"depth":1e3})", "depth",
       "Invalid arguments for command set_depth: argument \"depth\" must be a non-negative "
       "integer"},
      {"set_depth", R"({"depth":18446744073709551616})", "depth",
       "Invalid arguments for command set_depth: argument \"depth\" must be a non-negative "
       "integer"},
      {"set_depth", R"({"depth":"12"})", "depth",
       "Invalid arguments for command set_depth: argument \"depth\" must be a non-negative "
       "integer"},
      {"set_depth", R"({"depth":true})", "depth",
       "Invalid arguments for command set_depth: argument \"depth\" must be a non-negative "
       "integer"},
      {"set_always_on_top", "{}", "enabled",
       "Invalid arguments for command set_always_on_top: missing argument \"enabled\""},
      {"set_always_on_top", R"({"enabled":"true"})", "enabled",
       "Invalid arguments for command set_always_on_top: argument \"enabled\" must be true or "
       "false"},
      {"set_always_on_top", R"({"enabled":1})", "enabled",
       "Invalid arguments for command set_always_on_top: argument \"enabled\" must be true or "
       "false"},
  };
  for (const Case& c : cases) {
    // All rows share one expectation, so the trace tells which row failed.
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    Json args = Json::parse(c.args);
    std::string_view name = c.name;
    // Any name other than symbol or depth falls through to bool_arg, so a row with a new key of
    // another type needs its own branch. The error is read without first checking for a value, so
    // every row must fail.
    std::string error = name == "symbol"  ? string_arg(c.command, args, name).error().message
                        : name == "depth" ? unsigned_arg(c.command, args, name).error().message
                                          : bool_arg(c.command, args, name).error().message;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace quelmir::app
