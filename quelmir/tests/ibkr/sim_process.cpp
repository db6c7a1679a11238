/*
 * Runs the simulated gateway as a child process and turns its two output pipes into lists of lines
 * that tests can wait on. The constructor spawns the child, starts one reader thread per pipe and
 * returns once the child has announced its port. The readers append whole lines under the mutex
 * and signal the condition variable, and the waiting calls recount matches each time they wake.
 * Teardown has a fixed order: the child is ended first, which ends the pipes, then the readers are
 * joined, then the descriptors are closed.
 */
#include "sim_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace quelmir::ibkr::testing {

SimProcess::SimProcess(std::vector<std::string> options) {
  // The options are complete before their data pointers are taken, because a later insertion could
  // move the strings and leave argv dangling.
  options.insert(options.begin(), {QUELMIR_SIM_PATH, "--port", "0"});
  std::vector<char*> argv;
  for (auto& option : options) argv.push_back(option.data());
  argv.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the child. The dup2 actions give it copies
  // on descriptors 1 and 2 that stay open.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  const int spawned = posix_spawn(&pid_, QUELMIR_SIM_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write ends, or the readers would never see end of file after the
  // child exits.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " QUELMIR_SIM_PATH);

  out_.fd = out_pipe[0];
  err_.fd = err_pipe[0];
  out_.reader = std::thread([this] { read_lines(out_); });
  err_.reader = std::thread([this] { read_lines(err_); });

  // The readers must already run here, since they supply the lines this waits for.
  if (!wait_for_stdout("listening 127.0.0.1:")) {
    // A throwing constructor runs no destructor, so the child and the threads are released by
    // hand. Destroying a joinable thread would terminate the program. With both readers joined,
    // the error lines can be read without the lock.
    release();
    std::string why;
    for (const auto& line : err_.lines) why += line + "\n";
    throw std::runtime_error("the simulator did not start: " + why);
  }
  std::lock_guard lock(mutex_);
  const auto& line = out_.lines.front();
  port_ = static_cast<std::uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
}

SimProcess::~SimProcess() {
  release();
}

void SimProcess::release() {
  stop();
  for (auto* stream : {&out_, &err_}) {
    if (stream->reader.joinable()) stream->reader.join();
    if (stream->fd >= 0) close(stream->fd);
    stream->fd = -1;
  }
}

// Waiting for the child reaps it, and the reset to -1 makes a second call, such as the
// destructor's after a test's own, do nothing.
void SimProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

// A read can end in the middle of a line, so the rest is kept for the next one: "ab\ncd" delivers
// "ab" and holds "cd". Text without a final newline at end of file is not delivered.
void SimProcess::read_lines(Stream& stream) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const auto n = read(stream.fd, buffer, sizeof buffer);
    if (n <= 0) {
      {
        std::lock_guard lock(mutex_);
        stream.ended = true;
      }
      changed_.notify_all();
      break;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    std::vector<std::string> lines;
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
      lines.push_back(pending.substr(start, end - start));
      start = end + 1;
    }
    pending.erase(0, start);
    if (lines.empty()) continue;
    {
      std::lock_guard lock(mutex_);
      for (auto& line : lines) stream.lines.push_back(std::move(line));
    }
    changed_.notify_all();
  }
}

// Counts over all lines since the start, so a line that came before the call also matches. The end
// of the stream wakes the wait early, and the last count, still under the lock, decides the
// result.
bool SimProcess::wait_for(Stream& stream, std::string_view needle, std::size_t count,
                          std::chrono::milliseconds timeout) {
  auto enough = [&] {
    return static_cast<std::size_t>(std::count_if(stream.lines.begin(), stream.lines.end(),
                                                  [&](const std::string& line) {
                                                    return line.find(needle) != std::string::npos;
                                                  })) >= count;
  };
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return stream.ended || enough(); }) && enough();
}

bool SimProcess::wait_for_stderr(std::string_view needle, std::chrono::milliseconds timeout) {
  return wait_for(err_, needle, 1, timeout);
}

bool SimProcess::wait_for_stderr_count(std::string_view needle, std::size_t count,
                                       std::chrono::milliseconds timeout) {
  return wait_for(err_, needle, count, timeout);
}

bool SimProcess::wait_for_stdout(std::string_view needle, std::chrono::milliseconds timeout) {
  return wait_for(out_, needle, 1, timeout);
}

std::vector<std::string> SimProcess::stderr_lines() {
  std::lock_guard lock(mutex_);
  return err_.lines;
}

std::vector<std::string> SimProcess::stdout_lines() {
  std::lock_guard lock(mutex_);
  return out_.lines;
}

ScenarioFile::ScenarioFile(std::string_view text) {
  // mkstemp writes the chosen name over the X characters, so this must be a writable array and the
  // path is copied only afterwards.
  char name[] = "/tmp/quelmir-scenario-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  path_ = name;
  std::FILE* file = fdopen(fd, "w");
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

ScenarioFile::~ScenarioFile() {
  std::remove(path_.c_str());
}

}  // namespace quelmir::ibkr::testing
