#pragma once

#include <string>

namespace quelmir::sim {

// The gateway's wording for the codes the sim sends; a code it does not know gets a neutral text.
std::string error_text(int code);

// The 2152 notice that precedes SMART depth: which venues give depth, which only their top.
inline constexpr const char* kDepthExchangesNotice =
    "Exchanges - Depth: NSDQ; ARCA; BATS; EDGX; IEX; NYSE; MEMX; DRCTEDGE; Top: BYX; EDGEA; AMEX; "
    "PEARL; LTSE; PSX; ISE; CHX; Need additional market data permissions - Depth: NYSENAT";

}  // namespace quelmir::sim
