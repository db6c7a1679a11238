#pragma once

namespace quelmir::sim {

// What the server holds of each accepted client: the simulated gateway, a recording proxy or a
// replay.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual void start() = 0;
  virtual bool is_open() const = 0;
  virtual void close() = 0;
};

}  // namespace quelmir::sim
