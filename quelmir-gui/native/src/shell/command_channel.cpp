/*
 * Connects the page's command calls to a handler and brings the answers back to the waiting
 * promises. open_command_channel sets up a content manager with the bridge script and the message
 * handler; on_message then parses each posted text and passes it on together with a reply
 * function. That function builds the envelope on whichever thread calls it and carries it to the
 * main thread, where PendingReply settles the promise.
 */
#include "command_channel.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>

#include "gobject_ptr.hpp"
#include "main_thread.hpp"
#include "resources.hpp"

namespace quelmir::shell {

namespace {

// The name under window.webkit.messageHandlers that the bridge script posts to.
constexpr const char* kChannel = "orderstack";

// User data of the signal connection, which deletes it when it goes. The handler is only pointed
// to, so it must stay alive and in place while messages can arrive.
struct Binding {
  const CommandHandler* handler;
  std::string window;
};

// The page's pending promise. Replies are settled, and the WebKit objects released, on the
// main thread only, whichever thread drops the last copy.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(static_cast<JSCContext*>(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    // Captures the two pointers and not this, because a queued task runs after the object is gone.
    run_on_main_thread([reply = reply_, context = context_] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  void settle(std::string envelope) {
    GObjectPtr<JSCValue> value(jsc_value_new_string(context_, envelope.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

std::string read_bridge_script() {
  GBytes* bytes = g_resources_lookup_data(std::string(resources::kBridgeScript).c_str(),
                                          G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string script(data, size);
  g_bytes_unref(bytes);
  return script;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const auto* binding = static_cast<const Binding*>(data);
  // Shared because a std::function must be copyable and PendingReply is not; the last copy to go
  // releases the WebKit objects.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  app::CommandRouter::Reply answer = [pending](app::CommandOutcome outcome) {
    run_on_main_thread([pending, envelope = app::reply_envelope(outcome)]() mutable {
      pending->settle(std::move(envelope));
    });
  };

  if (!jsc_value_is_string(message)) {
    answer(Error{"Malformed command message: not a text"});
    return TRUE;
  }
  g_autofree char* text = jsc_value_to_string(message);
  auto invocation = app::parse_invocation(text);
  if (!invocation) {
    answer(invocation.error());
    return TRUE;
  }
  (*binding->handler)(std::move(*invocation), binding->window, std::move(answer));
  // TRUE claims the reply although the answer may come later; the references in PendingReply keep
  // it usable until then.
  return TRUE;
}

}  // namespace

WebKitUserContentManager* open_command_channel(const CommandHandler& handler, std::string window) {
  // Must come before read_bridge_script, which looks the script up in the bundle.
  resources::register_bundle();
  WebKitUserContentManager* manager = webkit_user_content_manager_new();

  std::string source = read_bridge_script();
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);

  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel,
                                                                         nullptr);
  // The detail after "::" limits the connection to this channel, so messages posted to other
  // handlers of the same manager do not reach on_message.
  std::string signal = std::string("script-message-with-reply-received::") + kChannel;
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_message), new Binding{&handler, std::move(window)},
      [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); }, GConnectFlags{});
  // The caller owns this reference and drops it once a web view holds its own.
  return manager;
}

}  // namespace quelmir::shell
