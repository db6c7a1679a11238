/*
 * Turns a named command from the page into a running handler and one kind of answer. A fixed table
 * pairs each name with a bind function that decodes the arguments and packs them, with shared
 * handles, into a deferred call. Dispatch looks up the name, checks that the state exists, binds,
 * and only then spawns the call on the runtime. Failures before the spawn are answered directly on
 * the calling thread; later ones come back as the handler's error or as a caught exception.
 */
#include "command_router.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <asio/co_spawn.hpp>
#include <exception>
#include <string_view>
#include <utility>

#include "command_args.hpp"
#include "feed_commands.hpp"
#include "state_commands.hpp"
#include "window_commands.hpp"

namespace quelmir::app {

namespace {

// A call whose arguments are decoded and bound; running it starts the handler.
using BoundCall = std::function<asio::awaitable<CommandOutcome>()>;

// Copied into each bound call, so the shared pointers keep the app and state alive until the
// handler is done.
struct CallContext {
  std::shared_ptr<AppHandle> app;
  std::shared_ptr<AppState> state;
  std::string window;
};

// Gives handlers without a result the common outcome type: an error passes through unchanged,
// success becomes JSON null.
asio::awaitable<CommandOutcome> without_value(asio::awaitable<Result<void>> body) {
  Result<void> outcome = co_await std::move(body);
  if (!outcome) co_return outcome.error();
  co_return Json(nullptr);
}

// The payload has no error branch, so a failure here can only travel as an exception.
asio::awaitable<CommandOutcome> with_value(asio::awaitable<StatePayload> body) {
  co_return to_json(co_await std::move(body));
}

struct Route {
  std::string_view name;
  // A plain function pointer, so the table's lambdas must capture nothing; whatever they need
  // arrives as parameters.
  Result<BoundCall> (*bind)(std::string_view name, const Json& args, CallContext context);
};

// Handlers take the decoded values by copy; nothing here outlives the bind.
constexpr std::array kRoutes{
    Route{"connect",
          [](std::string_view name, const Json& args, CallContext c) -> Result<BoundCall> {
            auto symbol = string_arg(name, args, "symbol");
            if (!symbol) return symbol.error();
            // The symbol is copied out of the local result because the call runs after this
            // function has returned. Connecting starts only when the bound call is invoked.
            return BoundCall{
                [c, symbol = *symbol] { return without_value(connect(c.app, c.state, symbol)); }};
          }},
    Route{"disconnect",
          [](std::string_view, const Json&, CallContext c) -> Result<BoundCall> {
            return BoundCall{[c] { return without_value(disconnect(c.app, c.state)); }};
          }},
    Route{"set_depth",
          [](std::string_view name, const Json& args, CallContext c) -> Result<BoundCall> {
            auto depth = unsigned_arg(name, args, "depth");
            if (!depth) return depth.error();
            return BoundCall{
                [c, depth = *depth] { return without_value(set_depth(c.app, c.state, depth)); }};
          }},
    Route{"set_heatmap",
          [](std::string_view name, const Json& args, CallContext c) -> Result<BoundCall> {
            auto shown = bool_arg(name, args, "shown");
            if (!shown) return shown.error();
            return BoundCall{
                [c, shown = *shown] { return without_value(set_heatmap(c.state, shown)); }};
          }},
    Route{"get_state",
          [](std::string_view, const Json&, CallContext c) -> Result<BoundCall> {
            return BoundCall{[c] { return with_value(get_state(c.state)); }};
          }},
    Route{"set_always_on_top",
          [](std::string_view name, const Json& args, CallContext c) -> Result<BoundCall> {
            auto enabled = bool_arg(name, args, "enabled");
            if (!enabled) return enabled.error();
            return BoundCall{[c, enabled = *enabled] {
              return without_value(set_always_on_top(c.app, c.window, enabled));
            }};
          }},
    Route{"close_window",
          [](std::string_view, const Json&, CallContext c) -> Result<BoundCall> {
            return BoundCall{[c] { return without_value(close_window(c.app, c.window)); }};
          }},
};

// Needs a non-null pointer, as rethrowing a null one is undefined; the completion handler tests
// for that first.
std::string describe(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown failure";
  }
}

// Settles the call from inside the task; co_spawn's own completion is only for a throw.
asio::awaitable<void> run_call(BoundCall call, CommandRouter::Reply reply) {
  // The call is a by-value parameter, so its captures live in this coroutine's frame while the
  // handler is suspended.
  reply(co_await call());
}

}  // namespace

CommandRouter::CommandRouter(asio::any_io_executor runtime, std::shared_ptr<AppHandle> app)
    : runtime_(std::move(runtime)), app_(std::move(app)) {}

void CommandRouter::dispatch(Invocation invocation, std::string window, Reply reply) const {
  const std::string& name = invocation.command;
  auto route =
      std::find_if(kRoutes.begin(), kRoutes.end(), [&](const Route& r) { return r.name == name; });
  if (route == kRoutes.end()) {
    reply(Error{fmt::format("Unknown command {}", name)});
    return;
  }
  // Looked up per call and after the route, so an unknown name is reported as such even during
  // startup.
  auto state = app_->state();
  if (!state) {
    reply(Error{"The application is still starting"});
    return;
  }
  // Only the state and window are moved; the name still refers into the invocation, which must
  // stay intact here.
  auto call =
      route->bind(name, invocation.args, CallContext{app_, std::move(state), std::move(window)});
  if (!call) {
    reply(call.error());
    return;
  }
  // The reply is copied for both the task and the completion handler. For set_depth with depth 10,
  // the task answers null on success, and the completion handler then sees no exception and stays
  // silent.
  asio::co_spawn(runtime_, run_call(std::move(*call), reply), [reply](std::exception_ptr failure) {
    if (failure) reply(Error{describe(failure)});
  });
}

}  // namespace quelmir::app
