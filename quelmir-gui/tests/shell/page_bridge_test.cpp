// The JSON that crosses between the page and the native side: command messages, reply
// envelopes, event dispatch scripts, and the content types of the served assets.
#include "page_bridge.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "shell/asset_types.hpp"

namespace quelmir::app {
namespace {

TEST(ParseInvocation, ReadsCommandAndArguments) {
  auto call = parse_invocation(R"({"command":"set_depth","args":{"depth":12}})");
  ASSERT_TRUE(call.ok()) << call.error().message;
  EXPECT_EQ(call->command, "set_depth");
  EXPECT_EQ(call->args, Json::parse(R"({"depth":12})"));
}

// Both forms give the same result, so code that reads the arguments meets an object either way.
TEST(ParseInvocation, MissingOrNullArgumentsAreAnEmptyObject) {
  for (const char* text :
       {R"({"command":"get_state"})", R"({"command":"get_state","args":null})"}) {
    SCOPED_TRACE(text);
    auto call = parse_invocation(text);
    ASSERT_TRUE(call.ok()) << call.error().message;
    EXPECT_EQ(call->args, Json::object());
  }
}

TEST(ParseInvocation, RejectsMalformedMessages) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The array ["connect"] is valid JSON but not an object, so it gets the same message as broken
  // text. A missing command and a numeric one share a text too. Only the arguments error names the
  // command, which is known by then.
  for (const Case& c : {
           Case{"", "Malformed command message: not a JSON object"},
           Case{"{not json", "Malformed command message: not a JSON object"},
           Case{R"(["connect"])", "Malformed command message: not a JSON object"},
           Case{R"({"args":{}})", "Malformed command message: \"command\" must be a string"},
           Case{R"({"command":7})", "Malformed command message: \"command\" must be a string"},
           Case{R"({"command":"connect","args":["AAPL"]})",
                "Arguments of command connect must be an object"},
       }) {
    SCOPED_TRACE(c.text);
    auto call = parse_invocation(c.text);
    ASSERT_FALSE(call.ok());
    EXPECT_EQ(call.error().message, c.error);
  }
}

TEST(ReplyEnvelope, CarriesValueOrErrorText) {
  // These keys are not in alphabetical order, so the text below also shows that Json keeps the
  // order they were written in.
  Json state = Json::parse(R"({"symbol":null,"connected":false,"depth":7})");
  EXPECT_EQ(reply_envelope(CommandOutcome(state)),
            R"({"ok":true,"value":{"symbol":null,"connected":false,"depth":7}})");
  EXPECT_EQ(reply_envelope(CommandOutcome(Json(nullptr))), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_envelope(CommandOutcome(Error{"IBKR connect failed: \"refused\""})),
            R"({"ok":false,"error":"IBKR connect failed: \"refused\""})");
}

struct BurstEvent {
  std::string first;  // the event's name
  Json second;        // its payload
  FeedNumber feed = 0;
};

// Reads a burst back as the page does: one JSON text of [[E, P, F], ...], each event name E,
// payload P and feed F.
std::vector<BurstEvent> burst_events(const std::string& batch) {
  // One parse covers the whole batch: anything but a single JSON text makes it throw and fails the
  // test.
  Json events = Json::parse(batch);
  std::vector<BurstEvent> out;
  for (const Json& event : events) {
    EXPECT_EQ(event.size(), 3u) << event;
    out.push_back({event.at(0).get<std::string>(), event.at(1), event.at(2).get<FeedNumber>()});
  }
  return out;
}

constexpr FeedNumber kFeed = 12;

std::string one_event_batch(std::string_view event, const Json& payload) {
  std::string entry = event_dispatch_entry(event, kFeed, payload);
  return event_dispatch_batch(std::span(&entry, 1));
}

TEST(EventDispatch, PayloadTravelsAsDataIntact) {
  // Keys go in as long_name, industry, category, the reverse of alphabetical order, so the last
  // check can tell insertion order from sorted order.
  Json payload = Json::object();
  // These texts could break out if pasted into a script as code: a closing script tag, quotes that
  // end a string, and U+2028 and U+2029, which older JavaScript engines read as line ends.
  payload["long_name"] = "</script><script>alert(1)</script> \"quoted\" \\ back";
  payload["industry"] = "line\u2028separator \u2029 and \xF0\x9F\x93\x88";
  payload["category"] = "');alert(2);//";

  std::string batch = one_event_batch("company-info", payload);
  auto events = burst_events(batch);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "company-info");
  EXPECT_EQ(events[0].second, payload);
  EXPECT_EQ(events[0].feed, kFeed) << "beside the payload, not in it";
  // Key order is part of the payload's contract with the page.
  EXPECT_TRUE(batch.starts_with(R"([["company-info",{"long_name":)")) << batch;
}

TEST(EventDispatch, BrokenUtf8InPayloadIsReplacedNotFatal) {
  Json payload = Json::object();
  // The byte 0xFF occurs nowhere in valid UTF-8. It comes back as U+FFFD, the three bytes EF BF
  // BD, with the letters on both sides kept.
  payload["exchange"] = std::string("IS\xFFLAND");
  auto events = burst_events(one_event_batch("trade-update", payload));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second["exchange"], "IS\xEF\xBF\xBDLAND");
}

TEST(EventDispatch, BurstKeepsEveryEventInOrder) {
  std::vector<std::string> entries;
  // The payload text holds a closing bracket that must stay data and not end the list. The number
  // i differs for each entry, so a lost or reordered event shows.
  for (int i = 0; i < 3; ++i)
    entries.push_back(event_dispatch_entry("trade-update", 1, Json::array({i, "]);"})));
  // A second feed in the same burst: the number belongs to each entry, not to the batch.
  entries.push_back(event_dispatch_entry("depth-update", 2, Json::object()));
  auto events = burst_events(event_dispatch_batch(entries));
  ASSERT_EQ(events.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].first, "trade-update");
    EXPECT_EQ(events[i].second, Json::array({i, "]);"}));
    EXPECT_EQ(events[i].feed, 1u);
  }
  EXPECT_EQ(events[3].first, "depth-update");
  EXPECT_EQ(events[3].second, Json::object());
  EXPECT_EQ(events[3].feed, 2u);
  // An empty burst must still be valid JSON, or the parse in burst_events() would throw.
  EXPECT_TRUE(burst_events(event_dispatch_batch({})).empty());
}

TEST(AssetContentType, ByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // The text after the last dot decides: notes.txt.bak counts as bak, which is unknown and falls
  // back to application/octet-stream. A bare html has no dot, so it falls back too.
  for (const Case& c :
       {Case{"index.html", "text/html"}, Case{"styles.css", "text/css"},
        Case{"main.js", "text/javascript"}, Case{"icons/quelmir-32.png", "image/png"},
        Case{"quelmir.ico", "image/x-icon"}, Case{"fonts/DejaVuSansMono.ttf", "font/ttf"},
        Case{"notes.txt.bak", "application/octet-stream"},
        Case{"html", "application/octet-stream"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(shell::content_type_for(c.path), c.type);
  }
}

}  // namespace
}  // namespace quelmir::app
