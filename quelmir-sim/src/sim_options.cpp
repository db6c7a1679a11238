/*
 * Declares the simulator's command line with CLI11 and converts one setting for the clock.
 * add_options() only registers: each option is tied to a field of SimOptions, and the values
 * arrive when the caller parses with the app. Halt plans, dates, scenarios and scripts go through
 * their own parsers during that parse, so bad content is reported as a command-line error. Rules
 * about which options go together are set on the options themselves, near the end, and not tested
 * by later code here.
 */
#include "sim_options.hpp"

#include <CLI/CLI.hpp>
#include <map>

#include "futures.hpp"
#include "quelmir/ibkr/codec/versions.hpp"

namespace quelmir::sim {

// Going from floating-point seconds to the clock's integer ticks needs an explicit cast, which
// drops any fraction of a tick. On a clock that counts nanoseconds, 2 seconds become 2,000,000,000
// ticks; 0 gives a zero spacing.
std::chrono::steady_clock::duration tick_by_tick_spacing(const SimOptions& options) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(options.tick_by_tick_spacing));
}

// `o` must hold its defaults before the call, because capture_default_str() copies the current
// values into the help text here. The options and callbacks keep references to it, so it also has
// to outlive the parse.
void add_options(CLI::App& app, SimOptions& o) {
  namespace codec = ibkr::codec;
  app.description(
      "A simulated TWS / IB Gateway on 127.0.0.1 (see --host) speaking the TWS API text protocol. "
      "The first stdout line is 'listening HOST:PORT'; stderr logs every client message ('recv "
      "REQ_MKT_DEPTH req_id=N ...') and what scripted events do to a connection or the server "
      "('restart: ...').");
  app.add_option("--host", o.host,
                 "Listen address (an IP address); keep the loopback default unless other "
                 "machines must reach it")
      ->capture_default_str();
  app.add_option("--port", o.port, "Listen port; 0 picks a free one")->capture_default_str();
  app.add_option("--max-version", o.max_version,
                 "Highest server version accepted; the sim answers min(client max, this). "
                 "Below 164 it plays an outdated gateway: only its hello is meaningful, for "
                 "testing a client's version floor")
      ->check(CLI::Range(codec::kAdvertisedMinVersion, codec::kMaxServerVersion))
      ->capture_default_str();
  // Zero has to pass the check because it selects a mode of its own: a session then gets no shared
  // markets, builds a private MarketHub and steps it from its own pump.
  app.add_option("--rate", o.rate,
                 "Changes a second to each symbol's book, one book for every client; a "
                 "subscription sees those within its rows (trades about rate/20). 0 = each "
                 "connection its own books, as fast as its socket takes")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_option("--seed", o.seed, "Seed of the random walk (same seed, same stream)")
      ->capture_default_str();
  // Both ends of the range are accepted. own_markets() in session.cpp passes the value on to the
  // MarketHub it builds.
  app.add_option("--venues-per-price", o.venues_per_price,
                 "Venues quoting each price, 1 to 8: with 3, each price level of a SMART book is "
                 "three rows from three exchanges, so 10 levels take about 30 rows")
      ->check(CLI::Range(1, 8))
      ->capture_default_str();
  // No default is captured for this option or --trade-messages, so the help prints none for them,
  // unlike --rate.
  app.add_option("--depth-messages", o.depth_messages,
                 "Stop each depth stream (and, without --trade-messages, the trades of its "
                 "symbol) after N depth messages; the connection stays open")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--trade-messages", o.trade_messages,
                 "Stop each trade stream after N trades, whatever the depth stream does; the "
                 "connection stays open")
      ->check(CLI::NonNegativeNumber);
  // The delimiter splits a single argument, so 3,7 gives the two IDs 3 and 7.
  app.add_option("--refuse-client-ids", o.refuse_client_ids,
                 "Comma list of client IDs answered with error 326, then closed")
      ->delimiter(',');
  app.add_flag("--close-in-handshake", o.close_in_handshake,
               "Close the socket right after reading START_API (the server hello has gone out)");
  app.add_flag("--no-handshake", o.no_handshake, "Accept and read, never answer");
  app.add_flag("--no-contract-answer", o.no_contract_answer,
               "Log every REQ_CONTRACT_DATA and never answer it: a lookup that hangs");
  // The limit of 16 MiB is 16,777,216 bytes, so the largest padding leaves 7,216 bytes for the
  // rest of the contract's frame. Both bounds are spelled as std::size_t because Range takes its
  // two ends as one type.
  app.add_option("--long-name-bytes", o.long_name_bytes,
                 "Pad each company's long name with 'W' to this many bytes: a hostile gateway's "
                 "text (up to 16,770,000 keeps the contract's frame within the 16 MiB limit)")
      ->check(CLI::Range(std::size_t{0}, std::size_t{16'770'000}));
  app.add_option("--reject-depth", o.reject_depth,
                 "Answer every REQ_MKT_DEPTH with this error code (e.g. 10092, 309); the other "
                 "subscriptions run on");
  app.add_option("--reject-ticks", o.reject_ticks,
                 "Answer every REQ_TICK_BY_TICK_DATA with this error code (e.g. 10189, 10190); "
                 "the other subscriptions run on");
  app.add_option("--reject-count", o.reject_count,
                 "Refuse only the first N requests that --reject-depth or --reject-ticks name, per "
                 "connection; later ones stream (a limit that frees up)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--tick-by-tick-spacing", o.tick_by_tick_spacing,
                 "Refuse a REQ_TICK_BY_TICK_DATA for a symbol with 10190 when it comes within "
                 "this many seconds of the previous one for that symbol, on any connection, as "
                 "IB does (default 15); 0 takes every request")
      ->check(CLI::NonNegativeNumber);
  // The transformer turns the word into the enum value before it is stored. No ignore_case filter
  // is given, so 'delayed' is taken and 'Delayed' is refused. default_str() only changes what the
  // help prints; without the option the field keeps the value SimOptions gave it, so the two have
  // to agree.
  app.add_option("--quote-permission", o.quote_permission,
                 "What the account may see of top of book (REQ_MKT_DATA): live; delayed (a live "
                 "request gets 10089, one after REQ_MARKET_DATA_TYPE 3 or 4 gets 10167 and the "
                 "delayed tick types, without RT_VOLUME); none (10089, and 10168 after type 3 "
                 "or 4)")
      ->transform(CLI::CheckedTransformer(
          std::map<std::string, QuotePermission>{{"live", QuotePermission::live},
                                                 {"delayed", QuotePermission::delayed},
                                                 {"none", QuotePermission::none}}))
      ->type_name("live|delayed|none")
      ->default_str("live");
  app.add_option_function<std::string>(
         "--halt",
         [&o](const std::string& text) {
           auto plan = parse_halt_plan(text);
           // Throwing CLI11's own error type makes a bad plan end the parse like any other wrong
           // argument, with the parser's message. `o.halt` is written only after the plan has
           // passed.
           if (!plan) throw CLI::ValidationError(plan.error().message);
           o.halt = *plan;
         },
         "Halt every symbol AFTER seconds into its session (from when it is first asked for) "
         "for SECONDS: no trades, tick 49 1 (general, the default) or 2 (volatility) on its "
         "quote lines, then 0")
      ->type_name("AFTER,SECONDS[,general|volatility]");
  app.add_option_function<std::string>(
         "--today",
         [&o](const std::string& text) {
           // The result is stored first and tested after, so a refused date leaves the field empty
           // while the error ends the parse. Without the option this callback does not run and the
           // field stays as SimOptions set it.
           o.today = parse_date(text);
           if (!o.today) throw CLI::ValidationError("--today wants a date as YYYYMMDD");
         },
         "The date that decides which months of the futures (ES, NQ at CME; CL at NYMEX) are "
         "listed: those whose last trade date is this day or later. Default: today's UTC date")
      ->type_name("YYYYMMDD");
  // As with --quote-permission, the default named here is help text only and must be kept equal to
  // the field's initial value.
  app.add_option("--missing-depth-venues", o.missing_depth_venues,
                 "Comma list of venues the 2152 notice before each SMART depth request names as "
                 "lacking market data permissions (taken out of its depth venues); their depth "
                 "rows are not sent")
      ->delimiter(',')
      ->default_str("NYSENAT");
  app.add_option("--scenario", o.scenario_path, "Scenario file of scripted events (see below)")
      ->check(CLI::ExistingFile)
      ->each([&o](const std::string& path) {
        // CLI11 runs each() after the ExistingFile check, so a wrong path is reported before any
        // loading is tried. The path and the parsed events are both kept. A file with 'after 3
        // depth notice 1100' fails right here with the parser's message that the code is outside
        // 2100..2199.
        auto scenario = load_scenario(path);
        if (!scenario) throw CLI::ValidationError(scenario.error().message);
        o.scenario = std::move(*scenario);
      });
  // Works like --scenario: the path is checked, then the file is loaded during the parse and its
  // rows are moved into `o`.
  app.add_option("--depth-script", o.depth_script_path,
                 "Answer every REQ_MKT_DEPTH with the depth rows of this file, in order, and then "
                 "nothing more for that symbol (no random walk, no trades). One row per line: "
                 "'bid|ask POSITION insert|update PRICE SIZE [EXCHANGE]' or 'bid|ask POSITION "
                 "delete'; '#' starts a comment")
      ->check(CLI::ExistingFile)
      ->each([&o](const std::string& path) {
        auto script = load_depth_script(path);
        if (!script) throw CLI::ValidationError(script.error().message);
        o.depth_script = std::move(*script);
      });
  app.add_option("--trade-script", o.trade_script_path,
                 "Answer every REQ_TICK_BY_TICK_DATA with the trades of this file, in order, "
                 "and then no more trades (none from the random walk on any symbol). One step "
                 "per line: 'trade PRICE SIZE [EXCHANGE [CONDITIONS]]', 'unreported PRICE SIZE "
                 "[EXCHANGE]' (IB's unreported flag set) or 'wait SECONDS' before the next "
                 "trade; '#' starts a comment")
      ->check(CLI::ExistingFile)
      ->each([&o](const std::string& path) {
        auto script = load_trade_script(path);
        if (!script) throw CLI::ValidationError(script.error().message);
        o.trade_script = std::move(*script);
      });
  // The shapes quoted in this flag and the next two are those book_report, trades_report and
  // quotes_report build. They are typed out by hand, so a field added or moved there has to be
  // changed here as well.
  app.add_flag("--dump-book", o.dump_book,
               "When a depth stream stops, print its rows as one JSON line, each side the list "
               "of rows from position 0 down, as the depth messages built it: "
               "{\"req_id\":N,\"bids\":[[price,size,\"mm\"],...],\"asks\":[...]}");
  app.add_flag("--dump-trades", o.dump_trades,
               "When a trade stream stops, print its trades as one JSON line: "
               "{\"req_id\":N,\"trades\":[[time,price,size,\"exchange\"],...]}");
  app.add_flag("--dump-quotes", o.dump_quotes,
               "When a quote line stops, print its ticks as one JSON line, in the order sent: "
               "{\"req_id\":N,\"ticks\":[[\"price\",type,price,size,mask],[\"size\",type,size],"
               "[\"generic\",type,value],[\"string\",type,\"text\"],...]}");
  auto* upstream = app.add_option("--upstream", o.upstream,
                                  "Be a recording proxy: forward every client connection to the "
                                  "gateway at HOST:PORT and back, byte for byte");
  auto* record = app.add_option("--record", o.record_path,
                                "Recording file of the first connection; the Nth later one goes "
                                "to FILE.N (N from 2)")
                     ->needs(upstream);
  // This second half of the pair can be set only now that `record` exists. With both halves,
  // --upstream without --record is refused, and so is --record without --upstream.
  upstream->needs(record);
  // Excluding --upstream also rules out --record, which cannot be given without it, so a run
  // either records or replays.
  auto* replay = app.add_option("--replay", o.replay_path,
                                "Serve this recording to every client instead of simulating")
                     ->check(CLI::ExistingFile)
                     ->excludes(upstream);
  // needs() looks at options actually given, so the default speed does no harm in a run without
  // --replay, while an explicit --speed 2 without it is an error. Zero passes the check because it
  // stands for no pacing at all.
  app.add_option("--speed", o.speed,
                 "Replay timing scale: 2 plays twice as fast; 0 = as fast as the socket takes")
      ->check(CLI::NonNegativeNumber)
      ->needs(replay)
      ->capture_default_str();
  app.add_option("--export-csv", o.export_dir,
                 "Write the recording's depth operations and trades to DIR/depth.csv and "
                 "DIR/trades.csv, then exit")
      ->needs(replay);
  // The footer prints after the options, which is where the 'see below' of --scenario points. The
  // copy is explicit because a string_view does not turn into a std::string by itself.
  app.footer(std::string(scenario_help()));
}

}  // namespace quelmir::sim
