/*
 * Carries events and window commands from the application to the GTK windows and their pages. An
 * emitted event becomes script text, passes through the event stream, and reaches every listed
 * window in bursts; a page that has not reported ready has its share held until it does. Window
 * commands look their window up by label on the main thread and, where the caller passed a
 * callback, answer through it. Destroying a window takes it off the list, and the last one ends
 * the main loop.
 */
#include "gtk_app_handle.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <quelmir/log/logging.hpp>

#include "../lib/page_bridge.hpp"
#include "main_thread.hpp"

namespace quelmir::shell {

namespace {

// The name under window.webkit.messageHandlers that the bridge script posts to once the page's
// own scripts have run, and so have installed their listeners.
constexpr const char* kReadyChannel = "orderstack_ready";

// The batch crosses as a named string argument to a fixed script body, so the event text is not
// spliced into the script itself.
void dispatch(WebKitWebView* view, const std::vector<std::string>& events) {
  std::string batch = app::event_dispatch_batch(events);
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, app::event_dispatch_argument,
                              g_variant_new_string(batch.c_str()));
  // Held here, so the arguments are freed whether or not the call takes its own reference.
  GVariant* held = g_variant_ref_sink(g_variant_dict_end(&arguments));
  // No callback: a page that is gone simply misses the events.
  webkit_web_view_call_async_javascript_function(view, app::event_dispatch_body, -1, held, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
  g_variant_unref(held);
}

}  // namespace

// The shell keeps the handle until the process ends, so it outlives every queued burst.
GtkAppHandle::GtkAppHandle()
    : events_([this](const std::vector<std::string>& events) { deliver(events); }) {}

// The payload is turned into text on the caller's thread, so it need not outlive this call, and
// the window list is not touched here.
void GtkAppHandle::emit(std::string_view event, app::FeedNumber feed, const app::Json& payload) {
  events_.add(event, feed, app::event_dispatch_entry(event, feed, payload));
}

void GtkAppHandle::deliver(const std::vector<std::string>& events) {
  for (Window& w : windows_) {
    if (w.events.is_open()) {
      dispatch(w.view, events);
    } else if (w.events.hold(events)) {
      log::gui().warn("The page of window {} is still not listening; its oldest events are dropped",
                      w.label);
    }
  }
}

// The ready message identifies its page only by content manager, hence the search. A repeated
// message finds the gate open and changes nothing.
void GtkAppHandle::open_page(WebKitUserContentManager* content) {
  for (Window& w : windows_) {
    if (webkit_web_view_get_user_content_manager(w.view) != content || w.events.is_open()) continue;
    // Opening and sending happen in one go on the main thread, where bursts are delivered too, so
    // no newer burst can overtake the held events.
    std::vector<std::string> held = w.events.open();
    if (!held.empty()) dispatch(w.view, held);
  }
}

// The texts are copied because the task may run after the caller's views are gone. An unknown
// label is ignored, as there is no callback to tell.
void GtkAppHandle::set_title(std::string_view label, std::string_view title) {
  run_on_main_thread(
      [self = shared_from_this(), label = std::string(label), title = std::string(title)] {
        if (Window* w = self->find(label)) gtk_window_set_title(w->window, title.c_str());
      });
}

void GtkAppHandle::set_always_on_top(std::string_view label, bool enabled, Done done) {
  run_on_main_thread(
      [self = shared_from_this(), label = std::string(label), enabled, done = std::move(done)] {
        Window* w = self->find(label);
        if (w == nullptr) {
          done(Error{fmt::format("Window {} not found", label)});
          return;
        }
        // This is a request to the window manager, so the success below means it was made, not
        // that it was honoured.
        gtk_window_set_keep_above(w->window, enabled);
        done({});
      });
}

void GtkAppHandle::close_window(std::string_view label, Done done) {
  run_on_main_thread(
      [self = shared_from_this(), label = std::string(label), done = std::move(done)] {
        Window* w = self->find(label);
        if (w == nullptr) {
          done(Error{fmt::format("Window {} not found", label)});
          return;
        }
        // Answered first, because closing the last window leads to the end of the main loop.
        done({});
        gtk_window_close(w->window);
      });
}

void GtkAppHandle::add_window(std::string label, GtkWindow* window, WebKitWebView* view) {
  // The list holds plain pointers without a reference; the destroy handler below removes the entry
  // before they go stale.
  windows_.push_back(Window{std::move(label), window, view, app::PageEventGate()});
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_register_script_message_handler(content, kReadyChannel);
  std::string signal = std::string("script-message-received::") + kReadyChannel;
  g_signal_connect(content, signal.c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager* content, JSCValue*, gpointer self) {
                     static_cast<GtkAppHandle*>(self)->open_page(content);
                   }),
                   this);
  // The shell keeps the handle until the process ends, so it outlives every window.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                     static_cast<GtkAppHandle*>(self)->remove(GTK_WINDOW(widget));
                   }),
                   this);
}

// The pointer leads into the vector, so use it within the same task: adding or removing a window
// can invalidate it.
GtkAppHandle::Window* GtkAppHandle::find(std::string_view label) {
  auto found = std::find_if(windows_.begin(), windows_.end(),
                            [&](const Window& w) { return w.label == label; });
  return found == windows_.end() ? nullptr : &*found;
}

void GtkAppHandle::remove(GtkWindow* window) {
  std::erase_if(windows_, [&](const Window& w) { return w.window == window; });
  if (windows_.empty()) gtk_main_quit();
}

}  // namespace quelmir::shell
