#pragma once

#include <spdlog/sinks/base_sink.h>

#include <mutex>

namespace quelmir::log::detail {

// Writes each record as one line to standard output and flushes it at once, so that a log
// redirected to a file or a pipe is complete up to the last record.
class StdoutSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit StdoutSink(bool colour) : colour_(colour) {}

 private:
  void sink_it_(const spdlog::details::log_msg& record) override;
  void flush_() override;

  bool colour_;
};

}  // namespace quelmir::log::detail
