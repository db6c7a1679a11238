/*
 * Decides when a depth stream has gone wrong for long enough to have its rows requested again, and
 * paces both those requests and the anomaly reports. observe takes a running anomaly count and the
 * order check's result, moves its timers and bases forward, then asks cause_at for a verdict. The
 * count must not fall between calls, since the differences are unsigned.
 */
#include "quelmir/book/book_guard.hpp"

namespace quelmir {

BookGuard::Advice BookGuard::observe(bool in_order, std::uint64_t anomalies,
                                     Clock::time_point now) {
  Advice advice;
  // The first anomaly is reported at once; later ones wait for the spacing and go out as one sum,
  // so 3 reported and 10 counted gives 7.
  if (anomalies > reported_ && (!last_report_ || now - *last_report_ >= settings_.report_spacing)) {
    advice.anomalies_to_report = anomalies - reported_;
    reported_ = anomalies;
    last_report_ = now;
  }

  if (in_order) {
    disorder_since_.reset();
  } else if (!disorder_since_) {
    disorder_since_ = now;
  }
  if (!window_start_ || now - *window_start_ >= settings_.anomaly_window) {
    window_start_ = now;
    window_base_ = anomalies;
  }

  const auto cause = cause_at(anomalies, now);
  if (!cause) return advice;
  // Still wrong so soon after a request: the new rows get their chance first.
  if (last_rerequest_ && now - *last_rerequest_ < settings_.rerequest_spacing) return advice;

  advice.rerequest = Rerequest{*cause, disorder_since_ ? now - *disorder_since_ : Clock::duration{},
                               anomalies - window_base_};
  last_rerequest_ = now;
  // Both measures start afresh, so the new rows get a full grace period and a full burst
  // allowance.
  disorder_since_.reset();
  window_start_ = now;
  window_base_ = anomalies;
  return advice;
}

std::optional<BookGuard::Cause> BookGuard::cause_at(std::uint64_t anomalies,
                                                    Clock::time_point now) const {
  if (disorder_since_ && now - *disorder_since_ >= settings_.disorder_grace) {
    return Cause::out_of_order;
  }
  if (anomalies - window_base_ >= settings_.anomaly_burst) return Cause::anomalies;
  return std::nullopt;
}

}  // namespace quelmir
