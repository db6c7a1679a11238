#pragma once

// The simulated gateway as a child process on loopback: started on port 0, its
// "listening 127.0.0.1:PORT" line read, its output lines collected for the tests to wait on,
// stopped when the object goes.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quelmir::ibkr::testing {

class SimProcess {
 public:
  // `options` follow the simulator's own; "--port 0" is added.
  explicit SimProcess(std::vector<std::string> options = {});
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  std::uint16_t port() const { return port_; }

  // Waits (bounded) for a line of standard error / output containing `needle`.
  bool wait_for_stderr(std::string_view needle,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits (bounded) until `count` lines of standard error contain `needle`.
  bool wait_for_stderr_count(std::string_view needle, std::size_t count,
                             std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool wait_for_stdout(std::string_view needle,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));
  std::vector<std::string> stderr_lines();
  std::vector<std::string> stdout_lines();

  // Stops the simulator now (its connections drop).
  void stop();

 private:
  struct Stream {
    int fd = -1;
    std::vector<std::string> lines;
    bool ended = false;
    std::thread reader;
  };
  void read_lines(Stream& stream);
  void release();
  bool wait_for(Stream& stream, std::string_view needle, std::size_t count,
                std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  Stream out_;
  Stream err_;
};

// A scenario file for --scenario, removed when the object goes.
class ScenarioFile {
 public:
  explicit ScenarioFile(std::string_view text);
  ~ScenarioFile();
  ScenarioFile(const ScenarioFile&) = delete;
  ScenarioFile& operator=(const ScenarioFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace quelmir::ibkr::testing
