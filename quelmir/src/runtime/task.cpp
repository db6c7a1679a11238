/*
 * Handles the exceptions that end tasks: one function tells a cancellation from a real failure,
 * the other prints the error and ends the process.
 */
#include "quelmir/runtime/task.hpp"

#include <cstdio>
#include <exception>
#include <system_error>

namespace quelmir::runtime::detail {

bool is_cancellation(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    // Rethrowing is the standard way to learn what type an exception_ptr holds.
    std::rethrow_exception(error);
  } catch (const std::system_error& e) {
    return e.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

void detached_task_failed(std::exception_ptr error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quelmir: a detached task ended with an exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "quelmir: a detached task ended with an unknown exception\n");
  }
  std::fflush(stderr);
  std::terminate();
}

}  // namespace quelmir::runtime::detail
