#pragma once

#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace quelmir {

// A failure as the user will read it, in plain text; the code, when there is one, is what a
// caller decides by (retry, give up) so that no decision hangs on the wording.
struct Error {
  std::string message;
  std::error_code code{};

  friend bool operator==(const Error&, const Error&) = default;
};

// A value or an error text. Expected failures (a refused connection, a bad field) travel as
// values so that nothing has to be thrown through a coroutine.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool ok_ = true;
};

}  // namespace quelmir
