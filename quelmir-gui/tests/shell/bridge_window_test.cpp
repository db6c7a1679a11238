// The page bridge in a real window, one scenario per process (GTK state is process-wide):
//   events    events emitted from worker threads reach the page's listeners, payload intact
//   commands  invoke() settles with results and with error texts (as strings) for real calls
//   assets    the asset scheme answers with content types, and 404 for unknown paths
//   log       GLib records land in the application's log (checked by the test's output)
//   console   the page's console calls and uncaught exceptions land in the log, at their levels
//   early     events emitted before the page has loaded reach it all the same, in order
//   memory    what crosses to the page is freed once it has arrived: a day's events cost nothing
//   tape      under 5,000 trades a second and a snapshot a tick, the page is called about once a
//             tick, and every trade arrives, in order
// Runs the shell as the application does, then drives the page from a thread of its own.
// Exit status 0 when the scenario passed (the window is closed, which ends the process).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <quelmir/log/capture.hpp>
#include <quelmir/log/logging.hpp>
#include <quelmir/runtime/runtime.hpp>
#include <string>
#include <thread>
#include <vector>

#include "lib/command_router.hpp"
#include "lib/events.hpp"
#include "lib/payloads.hpp"
#include "lib/setup.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell.hpp"

namespace quelmir::shell {
namespace {

using namespace std::chrono_literals;
using app::Json;

// The feed the events of these tests belong to; the shell lets through only the newest one's.
constexpr app::FeedNumber kFeed = 1;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  std::fflush(stderr);
  std::_Exit(EXIT_FAILURE);
}

void expect_eq(const std::string& actual, const std::string& expected, const std::string& what) {
  if (actual != expected) fail(what + "\n  expected: " + expected + "\n  actual:   " + actual);
}

WebKitWebView* page_view() {
  GList* windows = gtk_window_list_toplevels();
  WebKitWebView* view = nullptr;
  for (GList* w = windows; w != nullptr && view == nullptr; w = w->next) {
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
        child && WEBKIT_IS_WEB_VIEW(child)) {
      view = WEBKIT_WEB_VIEW(child);
    }
  }
  g_list_free(windows);
  return view;
}

// Runs an async function body in the page and returns its result as JSON text written by the
// page itself (WebKit's own transfer of objects does not keep key order), or "!" followed by
// the exception's text.
std::string in_page(const std::string& body) {
  auto result = std::make_shared<std::promise<std::string>>();
  auto answer = result->get_future();
  std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
  run_on_main_thread([body = std::move(wrapped), result] {
    WebKitWebView* view = page_view();
    if (view == nullptr) fail("no web view");
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* promise = static_cast<std::shared_ptr<std::promise<std::string>>*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), res, &error);
          if (value == nullptr) {
            (*promise)->set_value(std::string("!") + error->message);
            g_error_free(error);
          } else {
            char* text = jsc_value_to_string(value);
            (*promise)->set_value(text);
            g_free(text);
            g_object_unref(value);
          }
          delete promise;
        },
        new std::shared_ptr<std::promise<std::string>>(result));
  });
  if (answer.wait_for(60s) != std::future_status::ready) fail("page did not answer: " + body);
  return answer.get();
}

void wait_for_page(const std::string& condition) {
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (in_page("return Boolean(" + condition + ");") != "true") {
    if (std::chrono::steady_clock::now() > deadline) fail("page never satisfied: " + condition);
    std::this_thread::sleep_for(100ms);
  }
}

void events(app::AppHandle& app) {
  in_page(R"(
    window.received = [];
    window.stopOther = orderstack.listen('test-other', (p) => window.received.push(['other', p]));
    orderstack.listen('test-event', (p) => window.received.push(['event', p]));
    orderstack.listen('test-feed', (p, feed) => { window.feedHeard = [p, feed]; });
    return null;)");
  Json payload = Json::object();
  payload["text"] =
      "</script><script>window.hacked = true</script> \"q\" \\ \u2028 \xF0\x9F\x93\x88";
  payload["price"] = 1.25;
  payload["none"] = nullptr;
  app.emit("test-event", kFeed, payload);
  // From several threads at once, none of them the GTK thread: events travel to the page in
  // bursts, yet each arrives once and in its thread's order.
  std::vector<std::jthread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&app, t] {
      for (int i = 0; i < 250; ++i) app.emit("test-event", kFeed, Json::array({t, i}));
    });
  }
  senders.clear();
  // Other work for the GTK thread keeps its place between events.
  app.emit("test-event", kFeed, Json("before task"));
  run_on_main_thread([] {
    const char* script = "window.received.push(['task']);";
    webkit_web_view_evaluate_javascript(page_view(), script, -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  });
  app.emit("test-event", kFeed, Json("after task"));
  in_page("window.stopOther(); return null;");
  app.emit("test-other", kFeed, Json(7));
  app.emit("test-event", kFeed, Json("last"));
  constexpr int kTotal = 1 + 4 * 250 + 4;
  wait_for_page("window.received.length >= " + std::to_string(kTotal));
  expect_eq(in_page("return window.received.length;"), std::to_string(kTotal), "events received");
  expect_eq(in_page("return window.received[0];"),
            R"(["event",{"text":"</script><script>window.hacked = true</script> \"q\" \\ )"
            "\u2028 \xF0\x9F\x93\x88\",\"price\":1.25,\"none\":null}]",
            "payload arrives intact, keys in order");
  expect_eq(in_page(R"(
    const next = [0, 0, 0, 0];
    for (const [, p] of window.received.slice(1, 1001)) {
      if (!Array.isArray(p) || p[1] !== next[p[0]]) return `out of order: ${JSON.stringify(p)}`;
      next[p[0]] += 1;
    }
    return next;)"),
            "[250,250,250,250]", "each thread's events arrive once, in order");
  expect_eq(in_page("return window.received.slice(1001);"),
            R"([["event","before task"],["task"],["event","after task"],["event","last"]])",
            "tasks keep their place among events; a listener that stopped hears nothing");
  expect_eq(in_page("return window.hacked === undefined;"), "true",
            "payload text never ran as script");
  // Last: from now on the shell drops what is older than this feed.
  app.emit("test-feed", kFeed + 1, Json("next"));
  wait_for_page("window.feedHeard !== undefined");
  expect_eq(in_page("return window.feedHeard;"), R"(["next",2])",
            "a listener hears the feed of each event beside its payload");
}

// A second of a busy feed from a worker, as the forwarding tasks send it. The page counts the
// calls it is given: each is one task of its own, so listeners that run within one call share
// a microtask checkpoint. The pace allows about ten a second; the bound leaves room for a machine
// that serves the worker late, and still fails at twenty a second, or a call per burst.
void tape(app::AppHandle& app) {
  in_page(R"(
    window.calls = 0;
    window.sizes = [];
    let inCall = false;
    const note = () => {
      if (inCall) return;
      inCall = true;
      window.calls += 1;
      queueMicrotask(() => { inCall = false; });
    };
    orderstack.listen('trade-update', (p) => { note(); window.sizes.push(p.size); });
    orderstack.listen('depth-update', note);
    return null;)");
  constexpr int kTrades = 5000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kTrades; ++i) {
    std::this_thread::sleep_until(start + i * 200us);
    if (i % 500 == 0) {
      app.emit(
          app::kDepthUpdateEvent, kFeed,
          app::to_json(app::DepthUpdatePayload{.bids = {{189.5, 300, {{"NSDQ", 300}}}},
                                               .asks = {{189.52, 400, {{"NYSE", 400}}}},
                                               .spread = 0.02,
                                               .best_bid = 189.5,
                                               .best_ask = 189.52,
                                               .update_count = static_cast<std::uint64_t>(i)}));
    }
    app.emit(app::kTradeUpdateEvent, kFeed,
             app::to_json(app::TradePayload{{"14:30:01", 189.51, i, "NSDQ"}}));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  wait_for_page("window.sizes.length >= " + std::to_string(kTrades));
  expect_eq(in_page(R"(
    const out = window.sizes.findIndex((size, i) => size !== i);
    return out < 0 ? window.sizes.length : `trade ${out} out of order`;)"),
            std::to_string(kTrades), "every trade arrives once, in order");
  const int calls = std::stoi(in_page("return window.calls;"));
  if (calls > 2 + 15 * seconds) {
    fail(std::to_string(calls) + " calls into the page in " + std::to_string(seconds) + " s");
  }
  std::fprintf(stderr, "%d calls into the page in %.2f s\n", calls, seconds);
}

std::size_t resident_mib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) fail("cannot read /proc/self/status");
  char line[256];
  std::size_t kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmRSS: %zu kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib / 1024;
}

// Each burst's text is copied for the call into the page; a copy kept after the call would grow
// the native process by the whole stream, which a day of trading makes fatal. 200 MiB cross
// here, in bursts of one large event each.
void memory(app::AppHandle& app) {
  in_page(R"(
    window.arrived = 0;
    orderstack.listen('test-bulk', (p) => { window.arrived += p.length; });
    return null;)");
  const Json bulk(std::string(1 << 20, 'x'));
  auto send = [&](int count) {
    for (int i = 0; i < count; ++i) {
      app.emit("test-bulk", kFeed, bulk);
      // One event a burst: the next waits until this one has gone to the page.
      wait_for_page("window.arrived >= " + std::to_string((i + 1) << 20));
    }
    in_page("window.arrived = 0; return null;");
  };
  send(8);  // the allocator's and the engine's own reserves settle first
  const std::size_t before = resident_mib();
  send(200);
  const std::size_t after = resident_mib();
  if (after > before + 50) {
    fail("the native process grew by " + std::to_string(after - before) +
         " MiB while 200 MiB of events crossed to the page");
  }
}

// A start-up connect on a quiet stock: the company, the status, one snapshot of the book and
// two trades, all emitted while the page is still loading and none ever sent again. Half come
// from the GTK thread before its loop runs, half from a worker.
void emit_before_page(app::AppHandle& app) {
  app.emit(app::kCompanyInfoEvent, kFeed,
           app::to_json(app::CompanyInfoPayload{"APPLE INC", "Technology", "Computers"}));
  app.emit(app::kConnectionStatusEvent, kFeed,
           app::to_json(app::ConnectionStatusPayload{true, "AAPL", 10}));
  std::jthread worker([&app] {
    app::DepthUpdatePayload book{
        .bids = {{189.5, 300, {{"NSDQ", 200}, {"ARCA", 100}}}, {189.49, 50, {{"BATS", 50}}}},
        .asks = {{189.52, 400, {{"NYSE", 400}}}},
        .spread = 0.02,
        .best_bid = 189.5,
        .best_ask = 189.52,
        .update_count = 10};
    app.emit(app::kDepthUpdateEvent, kFeed, app::to_json(book));
    app.emit(app::kTradeUpdateEvent, kFeed,
             app::to_json(app::TradePayload{{"14:30:01", 189.51, 100, "NSDQ"}}));
    app.emit(app::kTradeUpdateEvent, kFeed,
             app::to_json(app::TradePayload{{"14:30:02", 189.52, 200, "ARCA"}}));
  });
}

void early(app::AppHandle&) {
  wait_for_page("document.getElementById('update-count').textContent !== 'Updates: 0'");
  expect_eq(
      in_page(R"(
    const text = (id) => document.getElementById(id).textContent;
    const rows = (id) => [...document.getElementById(id).rows].map((r) => [...r.cells].map((c) => c.textContent).filter(Boolean).join(' '));
    return { status: text('status-text'), company: text('company-info'), count: text('update-count'),
             bid: text('tob-bid'), book: rows('book-body'), tape: rows('tas-body') };)"),
      R"({"status":"AAPL","company":"APPLE INC | Technology / Computers","count":"Updates: 10",)"
      R"("bid":"189.5000","book":["200 NSDQ 189.5000 │ 189.5200 NYSE 400","100 ARCA │","50 BATS 189.4900 │"],)"
      R"("tape":["14:30:02 189.5200 200 ARCA","14:30:01 189.5100 100 NSDQ"]})",
      "what the page shows of events sent before it listened");
}

void commands(app::AppHandle&) {
  std::string settled = in_page(R"(
    const calls = [
      orderstack.invoke('get_state', {}),
      orderstack.invoke('get_state'),
      orderstack.invoke('reboot', {}),
      orderstack.invoke('set_depth', { depth: -1 }),
      orderstack.invoke('set_depth', { depth: 2.5 }),
      orderstack.invoke('set_always_on_top', { enabled: 'yes' }),
      orderstack.invoke('set_always_on_top', { enabled: true }),
      orderstack.invoke('set_always_on_top', { enabled: false }),
    ];
    const outcomes = await Promise.allSettled(calls);
    return outcomes.map((o) => o.status === 'fulfilled' ? { value: o.value } : { reason: o.reason, type: typeof o.reason });)");
  expect_eq(
      settled,
      R"([{"value":{"symbol":null,"connected":false,"depth":7,"ibkr_rows":10,"company_info":null,"health":null,"command_line":null,"quote":null,"access":null,"instrument":null}},)"
      R"({"value":{"symbol":null,"connected":false,"depth":7,"ibkr_rows":10,"company_info":null,"health":null,"command_line":null,"quote":null,"access":null,"instrument":null}},)"
      R"({"reason":"Unknown command reboot","type":"string"},)"
      R"({"reason":"Invalid arguments for command set_depth: argument \"depth\" must be a non-negative integer","type":"string"},)"
      R"({"reason":"Invalid arguments for command set_depth: argument \"depth\" must be a non-negative integer","type":"string"},)"
      R"({"reason":"Invalid arguments for command set_always_on_top: argument \"enabled\" must be true or false","type":"string"},)"
      R"({"value":null},{"value":null}])",
      "command outcomes");
}

void assets(app::AppHandle&) {
  std::string answers = in_page(R"(
    const paths = ['index.html', 'styles.css', 'main.js', 'heatmap.js', 'heatmap-room.js', 'data-age.js',
                   'feed-filter.js', 'fonts/DejaVuSansMono.ttf', 'fonts/DejaVuSansMono-Bold.ttf', '',
                   'nope.html', '../shell/bridge.js', 'icons/quelmir-32.png'];
    const out = [];
    for (const path of paths) {
      const response = await fetch('quelmir://app/' + path);
      out.push([path, response.status, response.headers.get('content-type')]);
    }
    // The page's font faces load from the bundle as the page's own.
    const faces = await Promise.all(['13px', 'bold 15px'].map((font) => document.fonts.load(`${font} "Orderstack Mono"`)));
    out.push(faces.map((loaded) => loaded.map((face) => `${face.weight} ${face.status}`)));
    return out;)");
  expect_eq(
      answers,
      R"([["index.html",200,"text/html"],["styles.css",200,"text/css"],["main.js",200,"text/javascript"],)"
      R"(["heatmap.js",200,"text/javascript"],["heatmap-room.js",200,"text/javascript"],)"
      R"(["data-age.js",200,"text/javascript"],["feed-filter.js",200,"text/javascript"],)"
      R"(["fonts/DejaVuSansMono.ttf",200,"font/ttf"],["fonts/DejaVuSansMono-Bold.ttf",200,"font/ttf"],)"
      R"(["",200,"text/html"],["nope.html",404,"text/plain"],["../shell/bridge.js",404,"text/plain"],)"
      R"(["icons/quelmir-32.png",404,"text/plain"],[["normal loaded"],["bold loaded"]]])",
      "asset answers");
}

void glib_log(app::AppHandle&) {
  g_log("Gtk", G_LOG_LEVEL_WARNING, "probe %d from GLib", 1);
  g_log("Gtk", G_LOG_LEVEL_DEBUG, "probe %d below the threshold", 2);
  g_log("WebKit", G_LOG_LEVEL_MESSAGE, "probe %d from WebKit", 3);
}

// What the page's console said, as the log recorded it: one "LEVEL target: message" line each,
// the message cut at the first line break it carries (an exception's stack follows, which varies).
// The first `in_call_order` came from one script in that order; the rest, from timers, promises
// and events, in whatever order the page ran them, so they are sorted.
std::string page_records(const std::vector<log::LogEntry>& entries, std::size_t in_call_order) {
  std::vector<std::string> lines;
  for (const log::LogEntry& e : entries) {
    if (e.target != "quelmir_gui::page") continue;
    lines.push_back(e.level + " " + e.target + ": " + e.message.substr(0, e.message.find("\\n")));
  }
  std::sort(lines.begin() + static_cast<std::ptrdiff_t>(std::min(in_call_order, lines.size())),
            lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

void page_console(app::AppHandle& app) {
  log::LogCapture capture;
  in_page(R"(
    console.error('probe', 1, { side: 'bid' }, null);
    console.warn('probe 2 {} %s\nZ  ERROR quelmir_gui: forged');
    console.debug('probe 3 below the threshold');
    console.info('probe 4');
    console.log('probe 5', 'x'.repeat(50000));
    orderstack.listen('test-event', () => { throw new TypeError('listener broke'); });
    setTimeout(() => { throw new RangeError('thrown late'); });
    Promise.reject(new Error('never caught'));
    return null;)");
  app.emit("test-event", kFeed, Json(1));
  // The page sends at most 8192 characters of a message; the log keeps 2000 bytes of them.
  const std::string expected =
      "ERROR quelmir_gui::page: probe 1 {\"side\":\"bid\"} null\n"
      "WARN quelmir_gui::page: probe 2 {} %s\n"
      "INFO quelmir_gui::page: probe 4\n"
      "INFO quelmir_gui::page: probe 5 " +
      std::string(2000 - 8, 'x') +
      "\u2026 (6192 bytes cut)\n"
      "ERROR quelmir_gui::page: listener of test-event failed: TypeError: listener broke\n"
      "ERROR quelmir_gui::page: uncaught: RangeError: thrown late\n"
      "ERROR quelmir_gui::page: unhandled rejection: Error: never caught\n";
  constexpr std::size_t kRecords = 7;
  capture.wait_for(
      [](const std::vector<log::LogEntry>& entries) {
        return std::count_if(entries.begin(), entries.end(), [](const log::LogEntry& e) {
                 return e.target == "quelmir_gui::page";
               }) >= static_cast<std::ptrdiff_t>(kRecords);
      },
      60s);
  expect_eq(page_records(capture.entries(), 4), expected, "the page's console in the log");
}

ShellConfig test_config() {
  return ShellConfig{
      .product_name = "Orderstack",
      .version = "0.0.0",
      .identifier = "dev.orderstack.QuelmirTest",
      .window = WindowConfig{.label = "main",
                             .title = "Orderstack",
                             .url = "quelmir://app/index.html",
                             .width = 800,
                             .height = 500,
                             .min_width = 700,
                             .min_height = 300},
      .page_scripts = {},
  };
}

}  // namespace
}  // namespace quelmir::shell

int main(int argc, char** argv) {
  using namespace quelmir;
  using Step = void (*)(app::AppHandle&);
  struct Scenario {
    Step before_page;  // run in the setup hook, while the page loads; may be null
    Step with_page;    // run once the page has loaded
  };
  const std::map<std::string, Scenario> scenarios{
      {"events", {nullptr, shell::events}},
      {"commands", {nullptr, shell::commands}},
      {"assets", {nullptr, shell::assets}},
      {"log", {nullptr, shell::glib_log}},
      {"console", {nullptr, shell::page_console}},
      {"early", {shell::emit_before_page, shell::early}},
      {"memory", {nullptr, shell::memory}},
      {"tape", {nullptr, shell::tape}}};
  auto scenario = argc == 2 ? scenarios.find(argv[1]) : scenarios.end();
  if (scenario == scenarios.end()) {
    std::fprintf(stderr, "usage: %s events|commands|assets|log|console|early|memory|tape\n",
                 argv[0]);
    return 2;
  }

  log::install();
  auto created = shell::Shell::create(shell::test_config());
  if (!created) shell::fail("shell: " + created.error().message);
  std::shared_ptr<app::AppHandle> handle = (*created)->handle();
  runtime::Runtime runtime;
  app::CommandRouter router(runtime.executor(), handle);
  std::thread driver;
  (*created)->run(
      [&router](app::Invocation call, std::string window, app::CommandRouter::Reply reply) {
        router.dispatch(std::move(call), std::move(window), std::move(reply));
      },
      [&] {
        app::setup(handle, runtime.executor(), Args{});
        if (scenario->second.before_page != nullptr) scenario->second.before_page(*handle);
        driver = std::thread([handle, run = scenario->second.with_page] {
          shell::wait_for_page(
              "typeof window.orderstack === 'object' && document.readyState === 'complete'");
          run(*handle);
          std::fprintf(stderr, "passed\n");
          handle->close_window("main", [](Result<void>) {});
        });
      });
}
