#pragma once

// The multi-threaded task runtime: one io_context run by a fixed set of worker threads.
//
//   quelmir::runtime::Runtime runtime;          // max(2, hardware threads) workers
//   auto handle = spawn(runtime.executor(), some_task());
//
// A task woken by another task's hand-over runs on the worker that woke it, so a chain of
// hand-overs costs no thread wake-ups; work that arrives from outside goes to an idle worker.
// Tasks must therefore not block their worker: waiting is done with co_await.
//
// Destroying the runtime stops it: the workers finish the handler they are running and are
// joined; tasks that have not finished are abandoned (their frames are destroyed with the
// io_context). Task handles, and objects whose waits may still hold suspended tasks (queues,
// signals, locks), must be destroyed before the runtime, or those tasks must have ended.

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <cstddef>
#include <thread>
#include <vector>

namespace quelmir::runtime {

class Runtime {
 public:
  // Starts `threads` workers (at least 1).
  explicit Runtime(std::size_t threads = default_thread_count());
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() { return context_.get_executor(); }
  std::size_t thread_count() const { return workers_.size(); }

  // max(2, std::thread::hardware_concurrency()).
  static std::size_t default_thread_count();

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;
};

}  // namespace quelmir::runtime
