/*
 * Looks up a stock's contract details and reduces them to a small company record, or to nothing if
 * the request fails or finds no contract. Both outcomes are logged here, so the caller gets no
 * reason.
 */
#include "quelmir/ibkr/company_info.hpp"

#include <utility>

#include "quelmir/ibkr/codec/contract.hpp"
#include "quelmir/log/logging.hpp"
#include "quelmir/log/outside_text.hpp"

namespace quelmir::ibkr {

asio::awaitable<std::optional<CompanyInfo>> fetch_company_info(std::shared_ptr<Client> client,
                                                               std::string symbol) {
  auto& log = log::ibkr();
  auto details = co_await client->contract_details(codec::stock_contract(symbol));
  if (!details) {
    log.warn("Failed to fetch contract details for {}: {}", symbol,
             log::outside_text(details.error().message));
    co_return std::nullopt;
  }
  if (details->empty()) {
    log.warn("No contract details found for {}", symbol);
    co_return std::nullopt;
  }
  // When several contracts match, the first one counts. Its strings are moved into the result, so
  // the log line has to come before that.
  auto& first = details->front();
  log.info("{}: {} | {} / {}", symbol, log::outside_text(first.long_name),
           log::outside_text(first.industry), log::outside_text(first.category));
  co_return CompanyInfo{std::move(first.long_name), std::move(first.industry),
                        std::move(first.category), std::move(first.time_zone_id), first.min_tick};
}

}  // namespace quelmir::ibkr
