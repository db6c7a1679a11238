// The last record of a burst, then silence: the gateway keeps the connection open and never
// sends again, so nothing but the record itself can carry it to the consumer. A reader that
// waits for more bytes, or a hand-over that needs the next message to run, shows up here as a
// record that never arrives, where a continuous stream would hide it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feed_test_support.hpp"

namespace quelmir::ibkr {
namespace {

struct Burst {
  std::string rate;  // depth messages a second; "0" sends them back to back
  std::int64_t records;
};

void PrintTo(const Burst& b, std::ostream* os) {
  *os << b.records << " at rate " << b.rate;
}

// The gateway answers a depth request with the whole book at once (up to twenty rows here),
// then paces its changes: thirty rows end with ten or more spaced ones.
const Burst kBursts[] = {{"0", 1}, {"0", 37}, {"50", 1}, {"50", 30}};

class LastRecordBeforeSilence : public testing::FeedTest,
                                public ::testing::WithParamInterface<Burst> {};

TEST_P(LastRecordBeforeSilence, EveryDepthRowArrives) {
  const auto& burst = GetParam();
  start({"--rate", burst.rate, "--depth-messages", std::to_string(burst.records), "--dump-book"});
  auto receiver = depth(10);
  const auto updates = take(receiver, static_cast<std::size_t>(burst.records));
  ASSERT_EQ(updates.size(), static_cast<std::size_t>(burst.records));
  ASSERT_TRUE(sim_->wait_for_stderr("sent depth req_id=1 count=" + std::to_string(burst.records)));
  expect_book_matches_dump(updates);
}

TEST_P(LastRecordBeforeSilence, EveryTradeArrives) {
  const auto& burst = GetParam();
  // Trades come with about one depth message in twenty: a rate twenty times higher gives the
  // tape the burst's pace.
  const std::string rate = std::to_string(std::stoi(burst.rate) * 20);
  start({"--rate", rate, "--trade-messages", std::to_string(burst.records), "--dump-trades"});
  auto receiver = trades();
  const auto records = take(receiver, static_cast<std::size_t>(burst.records));
  ASSERT_EQ(records.size(), static_cast<std::size_t>(burst.records));
  ASSERT_TRUE(sim_->wait_for_stdout("\"trades\""));
  for (const auto& line : sim_->stdout_lines()) {
    if (line.find("\"trades\"") == std::string::npos) continue;
    const auto sent = nlohmann::json::parse(line).at("trades");
    ASSERT_EQ(sent.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_DOUBLE_EQ(records[i].price, sent[i].at(1).get<double>());
      EXPECT_EQ(records[i].size, sent[i].at(2).get<std::int64_t>());
      EXPECT_EQ(records[i].exchange, sent[i].at(3).get<std::string>());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Bursts, LastRecordBeforeSilence, ::testing::ValuesIn(kBursts),
                         [](const ::testing::TestParamInfo<Burst>& info) {
                           return std::to_string(info.param.records) + "_at_rate_" +
                                  info.param.rate;
                         });

}  // namespace
}  // namespace quelmir::ibkr
