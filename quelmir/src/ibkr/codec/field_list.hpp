#pragma once

#include <type_traits>

// A message's fields are listed once, message id first, as a function template over a field
// Io, and the same list decodes (Io = FieldDecoder, the record is filled) and encodes
// (Io = FieldEncoder, the record is only read). So the two roles cannot drift apart field by
// field:
//
//   template <class Io>
//   void fields(Io& io, Target<Io, MarketDepth>& m, int server_version);
//
// Where reading and writing a field differ (unset sizes, a zero strike sent empty, blocks the
// record lacks, texts cut where they are read) the difference lives in the Io, never in a list.
namespace quelmir::ibkr::codec::detail {

// The record a list fills when decoding and reads when encoding.
template <class Io, class T>
using Target = std::conditional_t<Io::kDecodes, T, const T>;

}  // namespace quelmir::ibkr::codec::detail
