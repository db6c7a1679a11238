#pragma once

#include <chrono>
#include <cstddef>

namespace quelmir::ibkr {

// When to read the socket again after handing on what one read brought.
//
// A gateway that sends row by row at a high rate would cost a read per row: a wake-up of the
// socket's reactor and a system call, several times the work of handling the row. Batching the
// hand-overs behind the read does not save that: at 5,000 rows a second the headless core took
// 5.3 % of a core without the hold and 2.7 % with it. So when the last read's messages came
// closer together than kBusySpacing, the next read is held back a moment to take the rows that
// follow as one batch. Rows spaced wider than that mean a quiet stream: the next
// read goes at once, so a row on its own, or the first after a pause, is never held. Bulk reads
// need no help.
class ReadPacing {
 public:
  using Duration = std::chrono::steady_clock::duration;

  static constexpr Duration kBusySpacing = std::chrono::microseconds(500);
  // The hold of a busy stream: fifty rows at 5,000 a second, inside the display's own pace
  // (ten snapshots a second, events to the page at most twenty times a second). A 2 ms hold
  // left the whole application at 5,000 rows a second using half as much CPU again.
  static constexpr Duration kHold = std::chrono::milliseconds(10);
  static constexpr std::size_t kBulkRead = 4096;

  // `since_previous`: the time from the read before to the last one; `messages` and `bytes`:
  // what the last read brought.
  static Duration hold_after(Duration since_previous, std::size_t messages, std::size_t bytes) {
    const bool busy = messages > 0 && bytes < kBulkRead &&
                      since_previous < kBusySpacing * static_cast<Duration::rep>(messages);
    return busy ? kHold : Duration::zero();
  }
};

}  // namespace quelmir::ibkr
