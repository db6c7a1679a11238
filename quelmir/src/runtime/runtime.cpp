#include "quelmir/runtime/runtime.hpp"

#include <algorithm>

namespace quelmir::runtime {

// The io_context is told to expect one thread although several run it. With that hint Asio keeps
// the handlers that a worker queues on that worker instead of waking another one for each: a
// feed hands every message from task to task, and with the default hint each hand-over woke
// the other worker, a context switch per message (at 5,000 rows a second, read row by row, the
// headless core took twice the CPU without the hint). Work posted from outside the runtime (the
// commands) still wakes an idle worker, and the hint keeps all of Asio's locking.
Runtime::Runtime(std::size_t threads) : context_(1), work_(context_.get_executor()) {
  threads = std::max<std::size_t>(threads, 1);
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    workers_.emplace_back([this] { context_.run(); });
  }
}

Runtime::~Runtime() {
  work_.reset();
  context_.stop();
  for (auto& worker : workers_) worker.join();
}

std::size_t Runtime::default_thread_count() {
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

}  // namespace quelmir::runtime
