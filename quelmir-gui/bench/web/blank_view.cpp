// The floors of the web view's cost: a GTK window with a WebKitGTK view (ephemeral context, the
// application's window size) and nothing else. Without options the page is empty and the view
// keeps WebKit's defaults: the floor of memory. With --ticks-per-second N the page shows one short
// line of text and changes it N times a second, drawn as the application draws (no GPU
// compositing): the floor of CPU for a page that must redraw at that pace, whatever it draws.
// Runs until killed.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <CLI/CLI.hpp>
#include <string>

namespace {

// The same font and size as the application's footer, which changes with every snapshot.
std::string ticking_page(int ticks_per_second) {
  return "<!doctype html><html><body style=\"background:#1a1a2e;color:#888;"
         "font:11px Consolas,'Courier New',monospace\"><span id=\"count\">Updates: 0</span>"
         "<script>let n = 0; const count = document.getElementById('count');"
         "setInterval(() => { count.textContent = `Updates: ${++n}`; }, " +
         std::to_string(1000.0 / ticks_per_second) + ");</script></body></html>";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App options{"A bare WebKitGTK window: the floor of the web view's cost"};
  int ticks_per_second = 0;
  options
      .add_option("--ticks-per-second", ticks_per_second,
                  "Change one line of text this many times a second (0: an empty page)")
      ->check(CLI::Range(0, 1000));
  CLI11_PARSE(options, argc, argv);

  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  if (ticks_per_second > 0) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Blank web view");
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  const std::string page = ticks_per_second > 0 ? ticking_page(ticks_per_second)
                                                : "<!doctype html><html><body></body></html>";
  webkit_web_view_load_html(view, page.c_str(), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
}
