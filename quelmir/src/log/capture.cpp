/*
 * Keeps log records in memory so that a caller can read them or wait for them. The constructor
 * adds a recorder to the shared fan-out sink and the destructor takes it out again. In between,
 * whatever the fan-out passes on is copied into a list under a mutex, and waiting threads are
 * woken to test their condition again.
 */
#include "quelmir/log/capture.hpp"

#include <spdlog/sinks/sink.h>

#include <condition_variable>
#include <mutex>
#include <ostream>

#include "facility.hpp"
#include "line_format.hpp"

namespace quelmir::log {

class LogCapture::Recorder final : public spdlog::sinks::sink {
 public:
  void log(const spdlog::details::log_msg& record) override {
    {
      const std::lock_guard lock(mutex_);
      // The record's name and payload are views, so they are copied into strings the entry owns.
      entries_.push_back(LogEntry{
          std::string(detail::level_name(record.level)),
          std::string(record.logger_name.data(), record.logger_name.size()),
          std::string(record.payload.data(), record.payload.size()),
      });
    }
    // Notified after the mutex is released, so a woken waiter can lock it at once.
    arrived_.notify_all();
  }
  void flush() override {}
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

  std::vector<LogEntry> entries() const {
    const std::lock_guard lock(mutex_);
    return entries_;
  }

  bool wait_for(const std::function<bool(const std::vector<LogEntry>&)>& done,
                std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // `done` runs with the mutex held, so it must not call entries() or log. It is tested before
    // the first wait too, so records that came earlier count.
    return arrived_.wait_for(lock, timeout, [&] { return done(entries_); });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<LogEntry> entries_;
};

std::ostream& operator<<(std::ostream& out, const LogEntry& entry) {
  return out << entry.level << " " << entry.target << ": " << entry.message;
}

LogCapture::LogCapture() : recorder_(std::make_shared<Recorder>()) {
  detail::fan_out().add_sink(recorder_);
}

LogCapture::~LogCapture() {
  detail::fan_out().remove_sink(recorder_);
}

std::vector<LogEntry> LogCapture::entries() const {
  return recorder_->entries();
}

std::vector<std::string> LogCapture::messages(std::optional<std::string_view> level) const {
  std::vector<std::string> result;
  // entries() returned a copy, so moving messages out of it leaves the recorder's list whole.
  for (auto& entry : recorder_->entries()) {
    if (!level || entry.level == *level) result.push_back(std::move(entry.message));
  }
  return result;
}

bool LogCapture::wait_for(const std::function<bool(const std::vector<LogEntry>&)>& done,
                          std::chrono::milliseconds timeout) const {
  return recorder_->wait_for(done, timeout);
}

}  // namespace quelmir::log
