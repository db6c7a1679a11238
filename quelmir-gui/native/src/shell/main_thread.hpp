#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quelmir::shell {

// The one road from any thread to the GTK thread: GTK and WebKit may only be touched there.
// Runs `task` on the main loop: at once when called on the GTK thread while the loop runs,
// otherwise queued behind what is already waiting.
void run_on_main_thread(std::function<void()> task);

// Items for the GTK thread that travel in bursts. An item added while the previous one is still
// the last work queued joins it, so a burst from any threads reaches `deliver` in one call, in
// the order added, and in order with every other task. Added on the GTK thread while the loop
// runs, an item is delivered at once, like a task.
class MainThreadBatch {
 public:
  using Deliver = std::function<void(const std::vector<std::string>& items)>;

  explicit MainThreadBatch(Deliver deliver);

  void add(std::string item);

 private:
  std::shared_ptr<const Deliver> deliver_;
};

}  // namespace quelmir::shell
