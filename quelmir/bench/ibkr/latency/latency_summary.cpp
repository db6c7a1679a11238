/*
 * Sorts a set of latencies once, reads the median, 99th percentile and maximum from it by rank,
 * and formats them in milliseconds as one line.
 */
#include "latency_summary.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quelmir::bench {

namespace {

std::chrono::nanoseconds nearest_rank(const std::vector<std::chrono::nanoseconds>& sorted,
                                      double fraction) {
  // Ranks count from 1: with 10 samples, 0.50 gives rank 5 and 0.99 gives ceil(9.9) = 10, the
  // largest.
  const auto rank = static_cast<std::size_t>(std::ceil(fraction * sorted.size()));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

double milliseconds(std::chrono::nanoseconds t) {
  return std::chrono::duration<double, std::milli>(t).count();
}

}  // namespace

LatencySummary summarize(std::vector<std::chrono::nanoseconds> samples) {
  // Both nearest_rank's clamp and back() need at least one sample.
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  return {samples.size(), nearest_rank(samples, 0.50), nearest_rank(samples, 0.99), samples.back()};
}

std::string describe(const LatencySummary& summary) {
  return fmt::format("{} rows: p50 {:.3f} ms, p99 {:.3f} ms, max {:.3f} ms", summary.count,
                     milliseconds(summary.p50), milliseconds(summary.p99),
                     milliseconds(summary.max));
}

}  // namespace quelmir::bench
