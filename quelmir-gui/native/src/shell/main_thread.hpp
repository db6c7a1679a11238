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

// Items for the GTK thread that travel in bursts. Items added while the previous ones are still
// the last work queued join them, so a burst from any threads reaches `deliver` in one call, in
// the order added, and in order with every other task. Always queued, from the GTK thread too:
// items delivered there at once would overtake those still waiting in the queue.
class MainThreadBatch {
 public:
  using Deliver = std::function<void(const std::vector<std::string>& items)>;

  explicit MainThreadBatch(Deliver deliver);

  void add(std::vector<std::string> items);

 private:
  std::shared_ptr<const Deliver> deliver_;
};

}  // namespace quelmir::shell
