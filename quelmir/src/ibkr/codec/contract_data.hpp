#pragma once

#include "quelmir/ibkr/codec/fields.hpp"
#include "quelmir/ibkr/codec/messages.hpp"

// CONTRACT_DATA on its own: the longest message, with the most version-dependent fields.
namespace quelmir::ibkr::codec::detail {

ContractData read_contract_data(FieldReader& reader, int server_version);
void write_contract_data(FieldWriter& writer, const ContractData& message, int server_version);

}  // namespace quelmir::ibkr::codec::detail
