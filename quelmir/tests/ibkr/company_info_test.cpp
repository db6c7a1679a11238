#include "quelmir/ibkr/company_info.hpp"

#include <gtest/gtest.h>

#include "client_test_support.hpp"
#include "quelmir/ibkr/client_errc.hpp"
#include "quelmir/ibkr/codec/contract.hpp"
#include "quelmir/ibkr/connect.hpp"

namespace quelmir::ibkr {
namespace {

using testing::ClientTest;
using testing::SimProcess;

class CompanyInfoTest : public ClientTest {
 protected:
  void SetUp() override {
    auto connected = testing::block_on(executor(), connect(executor(), testing::sim_args(sim_)));
    ASSERT_TRUE(connected) << connected.error().message;
    client_ = std::move(*connected);
  }

  std::optional<CompanyInfo> fetch(const std::string& symbol) {
    return testing::block_on(executor(), fetch_company_info(client_, symbol));
  }

  std::vector<std::string> lines(std::string_view level) {
    std::vector<std::string> out;
    for (const auto& m : log_.messages(level)) {
      if (!m.starts_with("Gateway") && !m.starts_with("Connect")) out.push_back(m);
    }
    return out;
  }

  SimProcess sim_;
  std::shared_ptr<Client> client_;
};

TEST_F(CompanyInfoTest, FirstRecordGivesNameIndustryCategoryAndTick) {
  EXPECT_EQ(fetch("AAPL"),
            (CompanyInfo{"APPLE INC", "Technology", "Computers", "US/Eastern", 0.01}));
  EXPECT_EQ(lines("INFO"), std::vector<std::string>{"AAPL: APPLE INC | Technology / Computers"});
}

TEST_F(CompanyInfoTest, OnlyTheFirstOfTwoRecordsCounts) {
  auto info = fetch("TWOREC");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->long_name, "FIRST RECORD INC");
  EXPECT_TRUE(lines("WARN").empty());
}

TEST_F(CompanyInfoTest, EmptyIndustryAndCategoryStayEmpty) {
  EXPECT_EQ(fetch("NOIND"), (CompanyInfo{"NO INDUSTRY CO", "", "", "US/Eastern", 0.01}));
  EXPECT_EQ(lines("INFO"), std::vector<std::string>{"NOIND: NO INDUSTRY CO |  / "});
}

// The page gets the gateway's texts as they came (it shows them as text); the log gets them as
// data, so its records are exactly the real ones and the terminal no escape.
TEST_F(CompanyInfoTest, ForgedLogLinesInTheTextsStayInsideOneRecord) {
  EXPECT_EQ(fetch("FORGED"),
            (CompanyInfo{"FORGED INC\n2026-12-17T10:00:00Z ERROR quelmir::ibkr: Connection lost"
                         "\x1b[2J",
                         "Tech\rnology", "\x1b]0;owned\x07", "US/Eastern", 0.01}));
  EXPECT_EQ(lines("INFO"),
            std::vector<std::string>{
                "FORGED: FORGED INC\\n2026-12-17T10:00:00Z ERROR quelmir::ibkr: Connection "
                "lost\\x1b[2J | Tech\\rnology / \\x1b]0;owned\\x07"});
  EXPECT_TRUE(lines("ERROR").empty());
}

TEST_F(CompanyInfoTest, GatewayErrorOrNoRecordGivesNothing) {
  EXPECT_EQ(fetch("ZZZZ"), std::nullopt);
  EXPECT_EQ(fetch("EMPTY"), std::nullopt);
  EXPECT_EQ(lines("WARN"),
            (std::vector<std::string>{
                "Failed to fetch contract details for ZZZZ: error 200: No security definition "
                "has been found for the request.",
                "No contract details found for EMPTY",
            }));
  // The connection is still good for the next request.
  EXPECT_TRUE(fetch("MSFT"));
}

// A caller decides by the broker's own code, never by the text.
TEST_F(CompanyInfoTest, TheGatewaysRefusalCarriesTheBrokersCode) {
  auto answer =
      testing::block_on(executor(), client_->contract_details(codec::stock_contract("ZZZZ")));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().code, broker_error_code(200));
}

TEST_F(CompanyInfoTest, LostConnectionEndsTheLookup) {
  sim_.stop();
  EXPECT_EQ(fetch("AAPL"), std::nullopt);
  const auto warnings = lines("WARN");
  ASSERT_FALSE(warnings.empty());
  EXPECT_TRUE(warnings.back().starts_with("Failed to fetch contract details for AAPL: "))
      << warnings.back();
}

// A gateway that never answers the lookup must not hold the feed's start for ever: past the
// limit there is no company line, and the connection stays good for the feed.
class CompanyInfoUnanswered : public ClientTest {};

TEST_F(CompanyInfoUnanswered, GivesNothingAfterTheTimeLimit) {
  SimProcess sim({"--no-contract-answer"});
  ClientOptions options;
  options.answer_timeout = std::chrono::seconds(1);
  auto connected =
      testing::block_on(executor(), connect(executor(), testing::sim_args(sim), options));
  ASSERT_TRUE(connected) << connected.error().message;
  auto client = std::move(*connected);
  EXPECT_EQ(testing::block_on(executor(), fetch_company_info(client, "AAPL")), std::nullopt);
  EXPECT_EQ(testing::count_containing(
                log_.messages("WARN"),
                "Failed to fetch contract details for AAPL: the gateway did not answer the "
                "contract details request within 1 s"),
            1u);
  EXPECT_TRUE(client->market_depth(codec::stock_contract("AAPL"), 5, true))
      << "the connection is still open";
}

}  // namespace
}  // namespace quelmir::ibkr
