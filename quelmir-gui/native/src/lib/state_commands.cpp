#include "state_commands.hpp"

namespace quelmir::app {

asio::awaitable<StatePayload> get_state(std::shared_ptr<AppState> state) {
  // All nine held at once, in the state's lock order; released in reverse on return.
  auto symbol = co_await state->symbol.lock();
  auto instrument = co_await state->instrument.lock();
  auto connected = co_await state->connected.lock();
  auto depth = co_await state->depth.lock();
  auto ibkr_rows = co_await state->ibkr_rows.lock();
  auto company_info = co_await state->company_info.lock();
  auto health = co_await state->health.lock();
  auto quote = co_await state->quote.lock();
  auto access = co_await state->access.lock();
  co_return StatePayload{
      *symbol, *connected, *depth,     *ibkr_rows, *company_info, *health, state->start_up_warning,
      *quote,  *access,    *instrument};
}

}  // namespace quelmir::app
