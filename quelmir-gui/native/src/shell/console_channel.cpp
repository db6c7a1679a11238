#include "console_channel.hpp"

#include <glib.h>

#include <string>

#include "../lib/page_console.hpp"

namespace quelmir::shell {

namespace {

// The name under window.webkit.messageHandlers that the bridge script posts console calls to,
// each as {level: method name, text: the arguments as one text}.
constexpr const char* kConsoleChannel = "orderstack_console";

std::string text_property(JSCValue* message, const char* name) {
  JSCValue* value = jsc_value_object_get_property(message, name);
  std::string text;
  if (jsc_value_is_string(value)) {
    g_autofree char* chars = jsc_value_to_string(value);
    text = chars;
  }
  g_object_unref(value);
  return text;
}

void on_console_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  // Anything else was posted by a page that bypassed the bridge: there is nothing to log.
  if (!jsc_value_is_object(message)) return;
  app::log_page_console(text_property(message, "level"), text_property(message, "text"));
}

}  // namespace

void forward_page_console(WebKitUserContentManager* content) {
  webkit_user_content_manager_register_script_message_handler(content, kConsoleChannel);
  std::string signal = std::string("script-message-received::") + kConsoleChannel;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_console_message), nullptr);
}

}  // namespace quelmir::shell
