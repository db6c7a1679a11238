#pragma once

#include <string>
#include <vector>

namespace quelmir::sim {

// The gateway's wording for the codes the sim sends; a code it does not know gets a neutral text.
std::string error_text(int code);

// The venues whose depth the sim's account lacks the permission for, unless told otherwise.
inline const std::vector<std::string> kDefaultMissingDepthVenues{"NYSENAT"};

// The 2152 notice that precedes SMART depth: which venues give depth, which only their top, and
// which the account lacks the permission for (`missing`, taken out of the depth venues).
std::string depth_exchanges_notice(const std::vector<std::string>& missing);

}  // namespace quelmir::sim
