#pragma once

// Percentiles of a set of latencies, for the benchmarks' tables.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace quelmir::bench {

struct LatencySummary {
  std::size_t count = 0;
  std::chrono::nanoseconds p50{}, p99{}, max{};
};

// Nearest-rank percentiles; all zero for no samples.
LatencySummary summarize(std::vector<std::chrono::nanoseconds> samples);

// "1000 rows: p50 0.041 ms, p99 0.210 ms, max 1.032 ms"
std::string describe(const LatencySummary& summary);

}  // namespace quelmir::bench
