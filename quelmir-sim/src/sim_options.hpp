#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "depth_script.hpp"
#include "error_texts.hpp"
#include "halt.hpp"
#include "scenario.hpp"
#include "trade_script.hpp"

namespace CLI {
class App;
}

namespace quelmir::sim {

// What the account may see of top of book (REQ_MKT_DATA): live data; delayed data only, after
// REQ_MARKET_DATA_TYPE 3 or 4; or neither.
enum class QuotePermission { live, delayed, none };

// The command line, one field per option (see --help).
struct SimOptions {
  std::string host = "127.0.0.1";  // the address to listen on
  std::uint16_t port = 0;
  int max_version = 200;
  double rate = 20;  // changes per second per symbol's book; 0 = as fast as the socket takes
  std::uint64_t seed = 1;
  int venues_per_price = 1;  // venues quoting each price of the book
  std::optional<std::int64_t> depth_messages;
  std::optional<std::int64_t> trade_messages;
  std::vector<int> refuse_client_ids;
  bool close_in_handshake = false;
  bool no_handshake = false;
  bool no_contract_answer = false;
  std::size_t long_name_bytes = 0;  // pads each company's long name to this many bytes
  std::optional<int> reject_depth;
  std::optional<int> reject_ticks;
  std::optional<std::int64_t> reject_count;  // per connection and kind; unset: every request
  // Seconds between two tick-by-tick requests for one symbol, across connections (IB's 15 s);
  // one sooner gets 10190. 0 takes every request.
  double tick_by_tick_spacing = 15;
  QuotePermission quote_permission = QuotePermission::live;
  std::optional<HaltPlan> halt;
  // Venues the 2152 notice before SMART depth names as lacking the account's permission.
  std::vector<std::string> missing_depth_venues = kDefaultMissingDepthVenues;
  std::string scenario_path;
  Scenario scenario;  // loaded from scenario_path
  std::string depth_script_path;
  DepthScript depth_script;  // loaded from depth_script_path
  std::string trade_script_path;
  TradeScript trade_script;  // loaded from trade_script_path
  bool dump_book = false;
  bool dump_trades = false;
  bool dump_quotes = false;
  std::string upstream;     // HOST:PORT: forward to this gateway instead of simulating one
  std::string record_path;  // with upstream: where each connection's recording goes
  std::string replay_path;  // serve this recording instead of simulating a gateway
  double speed = 1;         // replay timing scale; 0 = as fast as the socket takes
  // The date that decides which months of a future are listed; unset: the UTC date now.
  std::optional<std::chrono::year_month_day> today;
  std::string export_dir;  // with replay_path: write its CSV tables here and exit
};

// --tick-by-tick-spacing as the pacer of the gateway's tick-by-tick requests takes it.
std::chrono::steady_clock::duration tick_by_tick_spacing(const SimOptions& options);

// Registers every option on `app`, writing into `options`; --scenario loads and checks its file.
void add_options(CLI::App& app, SimOptions& options);

}  // namespace quelmir::sim
