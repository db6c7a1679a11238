#pragma once

#include <quelmir/ibkr/company_info.hpp>
#include <quelmir/ibkr/instrument.hpp>
#include <string>
#include <string_view>

#include "payloads.hpp"

namespace quelmir::app {

// A contract month as traders read it: "Mar 2027" for "202703"; empty for anything else (a
// stock has no month).
std::string contract_month_label(std::string_view contract_month);

// The company line of the instrument the feed follows, with how its prices are written.
CompanyInfoPayload company_payload(ibkr::CompanyInfo info, const ibkr::Instrument& instrument);

}  // namespace quelmir::app
