#include "main_thread.hpp"

#include <glib.h>

namespace quelmir::shell {

void run_on_main_thread(std::function<void()> task) {
  // Only the GTK thread owns the default context while the loop runs. Not
  // g_main_context_invoke: from a worker, before the loop has started, it would acquire the
  // free context and run the task right there, on the wrong thread.
  if (g_main_context_is_owner(g_main_context_default())) {
    task();
    return;
  }
  // Sources of one priority run in the order they were added: events keep their order.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace quelmir::shell
