// Does this compiler await a co_await that short-circuit evaluation has already ruled out?
// Each case below must never reach its co_await; the program prints the cases that did.
// Exit status 0: the compiler is sound. 1: it has the fault, so the loop rule still applies.
//
//   g++ -std=c++20 -O2 reproducer.cpp -o reproducer && ./reproducer
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <cstdio>

namespace {

int awaited = 0;
bool no = false;
bool yes = true;

asio::awaitable<bool> probe() {
  ++awaited;
  co_return false;
}

struct Case {
  const char* shape;
  bool in_loop;  // the shape that needs the rule; the others are the controls
  int awaits;
};

asio::awaitable<void> run_cases(Case (&cases)[10]) {
  auto measure = [](int& into, int before) { into = awaited - before; };
  int before = awaited;
  if (no && co_await probe()) {
  }
  measure(cases[0].awaits, before);
  before = awaited;
  if (yes || co_await probe()) {
  }
  measure(cases[1].awaits, before);
  before = awaited;
  [[maybe_unused]] bool b = no && co_await probe();
  measure(cases[2].awaits, before);
  before = awaited;
  [[maybe_unused]] bool c = yes ? true : co_await probe();
  measure(cases[3].awaits, before);
  before = awaited;
  while (no && co_await probe()) {
  }
  measure(cases[4].awaits, before);
  before = awaited;
  while (yes && !(yes || co_await probe())) {
  }
  measure(cases[5].awaits, before);
  before = awaited;
  for (; no && co_await probe();) {
  }
  measure(cases[6].awaits, before);
  before = awaited;
  do {
  } while (no && co_await probe());
  measure(cases[7].awaits, before);
  before = awaited;
  while (yes ? false : co_await probe()) {
  }
  measure(cases[8].awaits, before);
  before = awaited;
  for (int i = 0; i < 1; yes || co_await probe(), ++i) {
  }
  measure(cases[9].awaits, before);
}

}  // namespace

int main() {
  Case cases[] = {
      {"if (f && co_await x)", false, 0},      {"if (t || co_await x)", false, 0},
      {"bool b = f && co_await x;", false, 0}, {"t ? v : co_await x", false, 0},
      {"while (f && co_await x)", true, 0},    {"while (t && !(t || co_await x))", true, 0},
      {"for (; f && co_await x;)", true, 0},   {"do {} while (f && co_await x)", true, 0},
      {"while (t ? v : co_await x)", true, 0}, {"for (...; ...; t || co_await x, ...)", true, 0},
  };
  asio::io_context io;
  asio::co_spawn(io, run_cases(cases), asio::detached);
  io.run();

  bool fault = false;
  for (const auto& c : cases) {
    std::printf("%-40s %s\n", c.shape, c.awaits ? "AWAITED (wrong)" : "not awaited");
    fault = fault || c.awaits;
  }
  std::printf(fault ? "this compiler has the fault: keep the loop rule\n"
                    : "this compiler is sound: the loop rule may go\n");
  return fault ? 1 : 0;
}
