#pragma once

#include <cstdint>

namespace quelmir {

// Where a message stands in the order of arrival on its connection: how many depth rows and how
// many trades had arrived on it by then, the message itself included. Depth and trades travel
// to the viewer by separate tasks; this is what lets a trade be weighed against the book as the
// rows before it on the socket left it, however those tasks are scheduled. A depth row's
// `depth_rows` is its own number; a trade after it has the same `depth_rows`. Zero where no
// message stands behind the record (a reset the client makes up itself).
struct SocketOrder {
  std::uint64_t depth_rows = 0;
  std::uint64_t trades = 0;

  friend bool operator==(const SocketOrder&, const SocketOrder&) = default;
};

}  // namespace quelmir
