#include "quelmir/runtime/runtime.hpp"

#include <algorithm>

namespace quelmir::runtime {

Runtime::Runtime(std::size_t threads)
    : context_(static_cast<int>(std::max<std::size_t>(threads, 1))),
      work_(context_.get_executor()) {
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
