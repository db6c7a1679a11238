#include "main_thread.hpp"

#include <glib.h>

#include <deque>
#include <mutex>

namespace quelmir::shell {

namespace {

bool on_main_thread() {
  // Only the GTK thread owns the default context while the loop runs. Not
  // g_main_context_invoke: from a worker, before the loop has started, it would acquire the
  // free context and run the task right there, on the wrong thread.
  return g_main_context_is_owner(g_main_context_default()) != 0;
}

// Everything bound for the GTK thread, run in the order queued by one main-loop source: one
// wake-up of the loop per burst rather than one per task.
class MainQueue {
 public:
  static MainQueue& instance() {
    static auto* queue = new MainQueue;  // never destroyed: workers may post until the process ends
    return *queue;
  }

  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    push(std::move(task));
    open_ = nullptr;
  }

  void add(const std::shared_ptr<const MainThreadBatch::Deliver>& deliver,
           std::vector<std::string> items) {
    std::lock_guard lock(mutex_);
    if (open_ == nullptr || open_deliver_ != deliver.get()) {
      auto batch = std::make_shared<std::vector<std::string>>();
      // The drain closes the batch, under the lock, before the task reads it.
      push([deliver, batch] { (*deliver)(*batch); });
      open_ = batch.get();
      open_deliver_ = deliver.get();
    }
    open_->insert(open_->end(), std::make_move_iterator(items.begin()),
                  std::make_move_iterator(items.end()));
  }

 private:
  void push(std::function<void()> task) {
    tasks_.push_back(std::move(task));
    if (scheduled_) return;
    scheduled_ = true;
    auto run = [](gpointer self) -> gboolean {
      static_cast<MainQueue*>(self)->drain();
      return G_SOURCE_REMOVE;
    };
    g_idle_add_full(G_PRIORITY_DEFAULT, run, this, nullptr);
  }

  void drain() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
      scheduled_ = false;
      open_ = nullptr;
    }
    for (auto& task : tasks) task();
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
  // The items of the batch that is the last task queued, while it still takes more.
  std::vector<std::string>* open_ = nullptr;
  const MainThreadBatch::Deliver* open_deliver_ = nullptr;
};

}  // namespace

void run_on_main_thread(std::function<void()> task) {
  if (on_main_thread()) {
    task();
    return;
  }
  MainQueue::instance().post(std::move(task));
}

MainThreadBatch::MainThreadBatch(Deliver deliver)
    : deliver_(std::make_shared<const Deliver>(std::move(deliver))) {}

void MainThreadBatch::add(std::vector<std::string> items) {
  MainQueue::instance().add(deliver_, std::move(items));
}

}  // namespace quelmir::shell
