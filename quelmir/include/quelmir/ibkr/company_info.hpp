#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "quelmir/ibkr/client.hpp"

namespace quelmir::ibkr {

// The company line of the viewer, from the first contract-details record of the symbol.
struct CompanyInfo {
  std::string long_name;
  std::string industry;
  std::string category;
  // The exchange's time zone as the broker names it ("US/Eastern").
  std::string time_zone{};
  // The price step the record gives (0.25 for the E-mini); 0 when it gives none.
  double min_tick = 0;

  friend bool operator==(const CompanyInfo&, const CompanyInfo&) = default;
};

// Looks the stock up (SMART, USD); absent when the gateway answers with an error or with no
// record, the reason logged.
asio::awaitable<std::optional<CompanyInfo>> fetch_company_info(std::shared_ptr<Client> client,
                                                               std::string symbol);

}  // namespace quelmir::ibkr
