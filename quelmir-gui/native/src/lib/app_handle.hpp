#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <quelmir/result.hpp>
#include <string_view>

#include "payloads.hpp"

namespace quelmir::app {

struct AppState;

// Which feed an event belongs to. Each connect, reconnect and disconnect advances it (feeds start
// at 1), so that what a stopped feed still had on its way is told apart from what the next one
// sends, by the shell and by the page alike.
using FeedNumber = std::uint64_t;

// The label of the application's one window.
inline constexpr std::string_view kMainWindow = "main";

// What the application needs of the desktop shell. The GTK shell implements it and tests fake
// it, so that nothing above this line knows GTK. Every member may be called from any thread.
class AppHandle {
 public:
  using Done = std::function<void(Result<void>)>;

  virtual ~AppHandle() = default;

  // Sends an event of feed `feed` with its JSON payload to every page. A failure to send is
  // ignored.
  virtual void emit(std::string_view event, FeedNumber feed, const Json& payload) = 0;

  // Retitles the window with this label; a window that does not exist is left alone.
  virtual void set_title(std::string_view label, std::string_view title) = 0;

  // Window changes complete on the shell's own thread, which then calls `done` with success or
  // the shell's error text.
  virtual void set_always_on_top(std::string_view label, bool enabled, Done done) = 0;
  virtual void close_window(std::string_view label, Done done) = 0;

  // Application-wide managed state, registered once by the setup hook before any command runs.
  void manage(std::shared_ptr<AppState> state) {
    std::lock_guard lock(state_mutex_);
    state_ = std::move(state);
  }
  std::shared_ptr<AppState> state() const {
    std::lock_guard lock(state_mutex_);
    return state_;
  }

 private:
  mutable std::mutex state_mutex_;
  std::shared_ptr<AppState> state_;
};

}  // namespace quelmir::app
