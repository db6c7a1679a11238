#pragma once

#include "field_list.hpp"
#include "quelmir/ibkr/codec/messages.hpp"

// CONTRACT_DATA on its own: the longest message, with the most version-dependent fields. The
// list is instantiated in contract_data.cpp for FieldDecoder and FieldEncoder.
namespace quelmir::ibkr::codec::detail {

template <class Io>
void fields(Io& io, Target<Io, ContractData>& message, int server_version);

}  // namespace quelmir::ibkr::codec::detail
