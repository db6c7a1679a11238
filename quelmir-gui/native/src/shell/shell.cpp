#include "shell.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <quelmir/log/logging.hpp>

#include "asset_scheme.hpp"
#include "console_channel.hpp"
#include "glib_log.hpp"
#include "gobject_ptr.hpp"
#include "resources.hpp"

namespace quelmir::shell {

namespace {

// Only the page's own documents may be shown; any other navigation is refused.
gboolean keep_to_own_pages(WebKitWebView*, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string own = fmt::format("{}://{}/", kAssetScheme, kAssetHost);
  if (g_str_has_prefix(uri, own.c_str())) return FALSE;
  log::gui().warn("Refused navigation to {}", uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void report_web_process_end(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  log::gui().error("The page's web process ended ({})",
                   reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
}

gboolean report_load_failure(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer) {
  log::gui().error("Loading {} failed: {}", uri, error->message);
  return FALSE;
}

void set_icons(GtkWindow* window) {
  GList* icons = nullptr;
  for (std::string_view path : resources::kIcons) {
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource(std::string(path).c_str(), nullptr)) {
      icons = g_list_append(icons, icon);
    }
  }
  gtk_window_set_icon_list(window, icons);
  g_list_free_full(icons, g_object_unref);
}

WebKitWebView* open_page_view(const ShellConfig& config, WebKitWebContext* context,
                              WebKitUserContentManager* content) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_user_agent_with_application_details(settings, config.product_name.c_str(),
                                                          config.version.c_str());
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // A dense table of text gains nothing from GPU compositing, and under Xvfb and on many laptops
  // the GL behind it is software anyway: composited layers then cost the web process several
  // times the CPU of drawing the page straight, and ~100 MB more memory.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  g_signal_connect(view, "decide-policy", G_CALLBACK(keep_to_own_pages), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(report_web_process_end), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(report_load_failure), nullptr);
  // A viewer has no use for the browser's menu (reload, back, inspect).
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  return view;
}

void add_page_scripts(WebKitUserContentManager* content, const std::vector<std::string>& scripts) {
  for (const std::string& source : scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
}

[[noreturn]] void end_process() {
  // Running tasks end with the process: nothing is joined, nothing is disconnected.
  log::gui().flush();
  std::fflush(stdout);
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace

std::string name() {
  return fmt::format("GTK {}.{}.{}, WebKitGTK {}.{}.{}", gtk_get_major_version(),
                     gtk_get_minor_version(), gtk_get_micro_version(), webkit_get_major_version(),
                     webkit_get_minor_version(), webkit_get_micro_version());
}

Shell::Shell(ShellConfig config)
    : config_(std::move(config)), handle_(std::make_shared<GtkAppHandle>()) {}

Result<std::unique_ptr<Shell>> Shell::create(ShellConfig config) {
  forward_glib_log();
  // The identifier names the program to the desktop (WM_CLASS, the .desktop entry).
  g_set_prgname(config.identifier.c_str());
  g_set_application_name(config.product_name.c_str());
  GError* error = nullptr;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
    std::string message = error != nullptr ? error->message : "GTK could not be initialised";
    g_clear_error(&error);
    return Error{message};
  }
  return std::unique_ptr<Shell>(new Shell(std::move(config)));
}

void Shell::run(CommandHandler commands, std::function<void()> setup) {
  commands_ = std::move(commands);
  const WindowConfig& wc = config_.window;

  // Ephemeral: the viewer persists nothing, not even a web cache.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  serve_assets(context);

  WebKitUserContentManager* content = open_command_channel(commands_, wc.label);
  forward_page_console(content);
  add_page_scripts(content, config_.page_scripts);
  WebKitWebView* view = open_page_view(config_, context, content);
  g_object_unref(content);
  // The smallest inner size: the window has no header bar, so the view's size is the window's.
  gtk_widget_set_size_request(GTK_WIDGET(view), wc.min_width, wc.min_height);

  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, wc.title.c_str());
  gtk_window_set_default_size(window, wc.width, wc.height);
  gtk_window_set_resizable(window, wc.resizable);
  gtk_window_set_keep_above(window, wc.always_on_top);
  set_icons(window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  handle_->add_window(wc.label, window, view);

  webkit_web_view_load_uri(view, wc.url.c_str());
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_widget_grab_focus(GTK_WIDGET(view));

  setup();
  gtk_main();
  end_process();
}

}  // namespace quelmir::shell
