#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "../lib/app_handle.hpp"
#include "../lib/page_event_gate.hpp"
#include "page_event_stream.hpp"

namespace quelmir::shell {

// The application's handle on the GTK shell. Callable from any thread: every GTK and WebKit
// call is carried to the main thread first. The window list itself lives on the main thread.
class GtkAppHandle final : public app::AppHandle,
                           public std::enable_shared_from_this<GtkAppHandle> {
 public:
  GtkAppHandle();

  void emit(std::string_view event, app::FeedNumber feed, const app::Json& payload) override;
  void set_title(std::string_view label, std::string_view title) override;
  void set_always_on_top(std::string_view label, bool enabled, Done done) override;
  void close_window(std::string_view label, Done done) override;

  // Main thread only. The window leaves the list when it is destroyed; the event loop ends
  // with the last one. Its page hears events once its bridge reports that the page listens.
  void add_window(std::string label, GtkWindow* window, WebKitWebView* view);

 private:
  struct Window {
    std::string label;
    GtkWindow* window;
    WebKitWebView* view;
    app::PageEventGate events;
  };

  Window* find(std::string_view label);
  void remove(GtkWindow* window);
  void deliver(const std::vector<std::string>& events);
  void open_page(WebKitUserContentManager* content);

  std::vector<Window> windows_;
  // Events cross to the page in bursts: one script call per burst, not one per event.
  PageEventStream events_;
};

}  // namespace quelmir::shell
