/*
 * Checks how a contract month becomes a readable label, and how company details and an instrument
 * combine into the payload for the page.
 */
#include "company_line.hpp"

#include <gtest/gtest.h>

namespace quelmir::app {
namespace {

TEST(ContractMonthLabel, AMonthAsTradersReadIt) {
  const struct {
    const char* contract_month;
    // Empty unless the input is six digits with a month from 01 to 12; "2027-3" has the right
    // length but still fails.
    const char* label;
  } cases[] = {
      {"202703", "Mar 2027"}, {"202701", "Jan 2027"}, {"203012", "Dec 2030"}, {"", ""},  // a stock
      {"202713", ""},         {"202700", ""},         {"2027", ""},           {"20270319", ""},
      {"2027-3", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contract_month);
    EXPECT_EQ(contract_month_label(c.contract_month), c.label);
  }
}

TEST(CompanyPayload, CarriesTheMonthThePriceDigitsAndTheTickOfTheInstrument) {
  ibkr::Instrument future;
  future.name = "ESH7";
  future.price_decimals = 2;
  future.contract_month = "202703";
  EXPECT_EQ(
      company_payload(ibkr::CompanyInfo{"E-mini S&P 500", "", "", "US/Central", 0.25}, future),
      (CompanyInfoPayload{"E-mini S&P 500", "", "", "US/Central", "Mar 2027", 2, 0.25}));
  // A stock has no contract month, so its label stays empty; the 4 digits come from the
  // instrument, not from the 0.01 tick.
  EXPECT_EQ(
      company_payload(ibkr::CompanyInfo{"APPLE INC", "Technology", "Computers", "US/Eastern", 0.01},
                      ibkr::stock_instrument("AAPL")),
      (CompanyInfoPayload{"APPLE INC", "Technology", "Computers", "US/Eastern", "", 4, 0.01}));
}

}  // namespace
}  // namespace quelmir::app
