/*
 * Formats a record into a local buffer, writes it to standard output with a single call and
 * flushes it.
 */
#include "stdout_sink.hpp"

#include <cstdio>

#include "line_format.hpp"

namespace quelmir::log::detail {

void StdoutSink::sink_it_(const spdlog::details::log_msg& record) {
  spdlog::memory_buf_t line;
  format_line(record, colour_, line);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void StdoutSink::flush_() {
  std::fflush(stdout);
}

}  // namespace quelmir::log::detail
