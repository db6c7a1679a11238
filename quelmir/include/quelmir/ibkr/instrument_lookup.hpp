#pragma once

// Turns the name a user typed into the instrument a feed follows. A stock needs no lookup to be
// followed (its company line is looked up, and may be missing); a future is found at the
// exchanges that list futures, and its month picked.

#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quelmir/ibkr/client.hpp"
#include "quelmir/ibkr/codec/contract.hpp"
#include "quelmir/ibkr/codec/contract_details.hpp"
#include "quelmir/ibkr/company_info.hpp"
#include "quelmir/ibkr/future_name.hpp"
#include "quelmir/ibkr/instrument.hpp"
#include "quelmir/result.hpp"

namespace quelmir::ibkr {

struct ResolvedInstrument {
  Instrument instrument;
  std::optional<CompanyInfo> company;

  friend bool operator==(const ResolvedInstrument&, const ResolvedInstrument&) = default;
};

// One contract-details request: Client::contract_details, or a test's script.
using ContractDetailsAsk =
    std::function<asio::awaitable<Result<std::vector<codec::ContractDetails>>>(codec::Contract)>;

// Asks the exchanges in turn (CME, CBOT, NYMEX, COMEX) until one has records of the future, and
// picks the month. `typed` is the name as the user wrote it, for the error. Errors: a lost
// connection or an unanswered request as the request gave it (worth asking again later);
// "No future named /ESZ9" with ClientErrc::no_such_instrument when no exchange knows it.
asio::awaitable<Result<ResolvedInstrument>> resolve_future(ContractDetailsAsk ask, FutureName name,
                                                           std::string typed,
                                                           std::chrono::year_month_day today);

// A stock as it always was, or a future as resolve_future finds it; a name that is neither
// fails with ClientErrc::no_such_instrument.
asio::awaitable<Result<ResolvedInstrument>> resolve_instrument(std::shared_ptr<Client> client,
                                                               std::string symbol,
                                                               std::chrono::year_month_day today);

// Today's date in UTC, the calendar the month pick reads.
std::chrono::year_month_day utc_today();

}  // namespace quelmir::ibkr
