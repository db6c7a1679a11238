/*
 * Tests how a byte stream is cut into frames, each a four-byte big-endian length followed by that
 * many payload bytes. feed() takes pieces of any size; next() then gives a frame, an empty result
 * when more bytes are needed, or an error that is final. A reader in the server role consumes the
 * API prefix before its first frame.
 */
#include <gtest/gtest.h>

#include <vector>

#include "codec_test_support.hpp"
#include "quelmir/ibkr/codec/framing.hpp"

namespace quelmir::ibkr::codec {
namespace {

using testing::frame;
using testing::payload;

// Takes frames until the reader wants more bytes. An error is recorded as a test failure and also
// ends the loop, which would otherwise spin. Each frame is copied into a string of its own.
std::vector<std::string> drain(FrameReader& reader) {
  std::vector<std::string> out;
  for (;;) {
    auto next = reader.next();
    EXPECT_TRUE(next.ok()) << next.error().message;
    if (!next.ok() || !*next) return out;
    out.emplace_back(**next);
  }
}

TEST(FrameReader, YieldsTheSameFramesWhereverTheStreamIsSplit) {
  const std::vector<std::string> bodies = {
      payload({"176", "20250425 15:23:54 EST"}), payload({"15", "1", "DU123456"}),
      payload({"13", "1", "7", "0", "ARCA", "0", "1", "10.25", "300", "1"}),
      std::string(1, 'x'),  // a one-byte payload
  };
  std::string stream;
  for (const auto& b : bodies) stream += frame(b);

  // Both ends are included, so the stream also arrives whole in the first or the second feed; the
  // cuts between fall inside lengths as well as payloads.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE("split at " + std::to_string(cut));
    FrameReader reader;
    reader.feed(std::string_view(stream).substr(0, cut));
    auto got = drain(reader);
    reader.feed(std::string_view(stream).substr(cut));
    auto rest = drain(reader);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, bodies);
    EXPECT_EQ(reader.buffered(), 0u);
  }

  // One split never leaves a frame in more than two pieces; feeding single bytes makes the reader
  // resume many times within one.
  FrameReader one_by_one;
  std::vector<std::string> got;
  for (char c : stream) {
    one_by_one.feed(std::string_view(&c, 1));
    auto part = drain(one_by_one);
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(got, bodies);
}

TEST(FrameReader, NeedsMoreUntilTheWholeFrameArrived) {
  const std::string bytes = frame(payload({"9", "1", "1"}));
  FrameReader reader;
  // Three bytes stop inside the length itself. The next feed stops one byte short of the end,
  // where the length is known but the frame still must not be given out.
  reader.feed(bytes.substr(0, 3));
  auto next = reader.next();
  ASSERT_TRUE(next.ok());
  EXPECT_FALSE(*next);
  reader.feed(bytes.substr(3, bytes.size() - 4));
  next = reader.next();
  ASSERT_TRUE(next.ok());
  EXPECT_FALSE(*next);
  reader.feed(bytes.substr(bytes.size() - 1));
  next = reader.next();
  ASSERT_TRUE(next.ok());
  ASSERT_TRUE(*next);
  EXPECT_EQ(**next, payload({"9", "1", "1"}));
}

TEST(FrameReader, RefusesAZeroOrOversizedLengthForGood) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  // Four bytes are enough to be refused, before any payload arrives. The length is unsigned, so ff
  // ff ff ff is 4294967295 and not -1. The strings are given their size because they hold NULs.
  const Case cases[] = {
      {std::string("\0\0\0\0", 4), "bad frame length 0 (allowed 1 to 16777215)"},
      {std::string("\x01\x00\x00\x00", 4), "bad frame length 16777216 (allowed 1 to 16777215)"},
      {std::string("\xff\xff\xff\xff", 4), "bad frame length 4294967295 (allowed 1 to 16777215)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    FrameReader reader;
    reader.feed(c.bytes);
    auto next = reader.next();
    ASSERT_FALSE(next.ok());
    EXPECT_EQ(next.error().message, c.error);
    // Valid bytes after a broken length do not revive the stream.
    reader.feed(frame(payload({"9", "1", "1"})));
    EXPECT_FALSE(reader.next().ok());
  }
}

TEST(FrameReader, AcceptsTheLargestAllowedFrame) {
  // The limit is inclusive.
  std::string big(kMaxFrameSize, 'a');
  FrameReader reader;
  reader.feed(frame(big));
  auto next = reader.next();
  ASSERT_TRUE(next.ok());
  ASSERT_TRUE(*next);
  EXPECT_EQ((*next)->size(), kMaxFrameSize);
}

TEST(FrameReader, ServerSideFirstConsumesTheApiPrefix) {
  // Only the version text may come out: the prefix is consumed silently, even when a cut falls
  // inside it.
  const std::string hello = std::string(kApiPrefix) + frame("v100..200");
  for (std::size_t cut = 0; cut <= hello.size(); ++cut) {
    SCOPED_TRACE("split at " + std::to_string(cut));
    FrameReader reader(FrameReader::Role::server);
    reader.feed(std::string_view(hello).substr(0, cut));
    auto got = drain(reader);
    reader.feed(std::string_view(hello).substr(cut));
    auto rest = drain(reader);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, std::vector<std::string>{"v100..200"});
  }

  // Another protocol's opening is named as such, not reported as a bad frame length.
  FrameReader wrong(FrameReader::Role::server);
  wrong.feed("GET / HTTP/1.1\r\n");
  auto next = wrong.next();
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.error().message, "the client did not open with \"API\\0\"");
}

}  // namespace
}  // namespace quelmir::ibkr::codec
