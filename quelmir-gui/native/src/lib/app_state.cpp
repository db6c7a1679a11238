#include "app_state.hpp"

#include <utility>

namespace quelmir::app {

// The option values seed their fields exactly as parsed; set_depth alone clamps and raises.
AppState::AppState(Args options, std::optional<std::string> start_up_warning)
    : args(std::move(options)),
      tick_pacer(std::make_shared<ibkr::TickByTickPacer>()),
      start_up_warning(std::move(start_up_warning)),
      book(Orderstack(std::string())),
      connected(false),
      feed(0),
      heatmap_shown(false),
      ibkr_rows(args.ibkr_rows),
      depth(args.depth) {}

}  // namespace quelmir::app
