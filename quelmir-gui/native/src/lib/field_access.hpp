#pragma once

#include <asio/awaitable.hpp>
#include <quelmir/runtime/async_mutex.hpp>
#include <type_traits>
#include <utility>

namespace quelmir::app {

// One brief hold of one state field's lock: copy its value out, or put a value in. Awaited
// directly by the caller, so the field may be passed by reference.
template <class T>
asio::awaitable<T> load(runtime::AsyncMutex<T>& field) {
  auto guard = co_await field.lock();
  co_return *guard;
}

template <class T>
asio::awaitable<void> store(runtime::AsyncMutex<T>& field, std::type_identity_t<T> value) {
  auto guard = co_await field.lock();
  *guard = std::move(value);
}

// Takes the value out, leaving the field empty.
template <class T>
asio::awaitable<T> take(runtime::AsyncMutex<T>& field) {
  auto guard = co_await field.lock();
  co_return std::exchange(*guard, T{});
}

}  // namespace quelmir::app
