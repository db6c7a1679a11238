#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app_handle.hpp"
#include "payloads.hpp"

namespace quelmir::app::testing {

// Far above anything a healthy run needs, even under ThreadSanitizer on a loaded machine.
inline constexpr std::chrono::seconds kPatience{30};

struct Emitted {
  std::string event;
  Json payload;
  FeedNumber feed = 0;

  friend bool operator==(const Emitted&, const Emitted&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Emitted& emitted) {
  return out << emitted.event << ' ' << dump_json(emitted.payload) << " of feed " << emitted.feed;
}

// What the headless core did to the "shell", in order.
struct Record {
  std::vector<Emitted> events;
  std::vector<std::string> titles;  // of the main window, oldest first

  std::vector<Json> payloads(std::string_view event) const {
    std::vector<Json> found;
    for (const auto& e : events) {
      if (e.event == event) found.push_back(e.payload);
    }
    return found;
  }
  std::size_t count(std::string_view event) const { return payloads(event).size(); }
};

// The application handle without a window: records every event and title, thread-safely, and
// lets a test wait (with a generous bound) until what it expects has happened.
class FakeAppHandle final : public AppHandle {
 public:
  void emit(std::string_view event, FeedNumber feed, const Json& payload) override {
    std::lock_guard lock(mutex_);
    record_.events.push_back({std::string(event), payload, feed});
    changed_.notify_all();
  }

  void set_title(std::string_view label, std::string_view title) override {
    if (label != kMainWindow) return;
    std::lock_guard lock(mutex_);
    record_.titles.emplace_back(title);
    changed_.notify_all();
  }

  void set_always_on_top(std::string_view, bool, Done done) override { done({}); }
  void close_window(std::string_view, Done done) override { done({}); }

  Record record() const {
    std::lock_guard lock(mutex_);
    return record_;
  }

  // Waits until `done` holds for what has been recorded; says whether it did in time.
  bool wait_for(const std::function<bool(const Record&)>& done,
                std::chrono::milliseconds timeout = kPatience) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(record_); });
  }

  // Waits until at least `n` events of this name have been sent.
  bool wait_for_count(std::string_view event, std::size_t n) const {
    return wait_for([&](const Record& r) { return r.count(event) >= n; });
  }

  void clear() {
    std::lock_guard lock(mutex_);
    record_ = {};
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Record record_;
};

}  // namespace quelmir::app::testing
