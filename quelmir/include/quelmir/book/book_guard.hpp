#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quelmir {

// Watches a live book for signs that it has drifted from the broker's and says when to ask the
// broker for the depth again, so that a wrong book is rebuilt from the broker's own rows rather
// than shown all day. It owns no clock and does no I/O: the depth task tells it, at each of its
// ticks, how the book stands and what time it is, and acts on the advice.
//
// Two signs count. SMART depth lists each side in price order (bids falling, asks rising), so a
// side out of order for longer than a passing moment means the rows have slipped. And updates
// that name positions the book does not have (anomalies) should be rare; a run of them means
// the book and the broker no longer agree on the rows.
class BookGuard {
 public:
  using Clock = std::chrono::steady_clock;

  struct Settings {
    // A side may be out of order between two updates of one change; longer than this is wrong.
    Clock::duration disorder_grace = std::chrono::seconds(1);
    // This many anomalies within one window call for a new request.
    std::uint64_t anomaly_burst = 10;
    Clock::duration anomaly_window = std::chrono::seconds(10);
    // Requests again no more often than this, whatever the book does.
    Clock::duration rerequest_spacing = std::chrono::seconds(30);
    // Anomalies are reported no more often than this.
    Clock::duration report_spacing = std::chrono::seconds(10);
  };

  enum class Cause { out_of_order, anomalies };

  struct Rerequest {
    Cause cause = Cause::out_of_order;
    Clock::duration out_of_order_for{};  // for out_of_order
    std::uint64_t anomalies = 0;         // for anomalies: how many in the window
  };

  struct Advice {
    std::uint64_t anomalies_to_report = 0;  // not yet reported; 0 when nothing is to be said now
    std::optional<Rerequest> rerequest;     // the caller clears the book and asks again now
  };

  BookGuard() : BookGuard(Settings{}) {}
  explicit BookGuard(Settings settings) : settings_(settings) {}

  // `in_order`: both sides of the book are in price order now. `anomalies`: the book's count of
  // anomalies so far (it only grows). After advice to request again, the guard takes the book
  // as emptied and starts watching afresh.
  Advice observe(bool in_order, std::uint64_t anomalies, Clock::time_point now);

 private:
  std::optional<Cause> cause_at(std::uint64_t anomalies, Clock::time_point now) const;

  Settings settings_;
  std::optional<Clock::time_point> disorder_since_;
  std::optional<Clock::time_point> window_start_;
  std::uint64_t window_base_ = 0;
  std::optional<Clock::time_point> last_rerequest_;
  std::optional<Clock::time_point> last_report_;
  std::uint64_t reported_ = 0;
};

}  // namespace quelmir
