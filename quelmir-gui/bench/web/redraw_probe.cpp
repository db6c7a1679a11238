// The application as `quelmir` runs it (same options), with a probe in the page that counts the
// order book's and the tape's redraws and the frames that showed them. Every second the counts so
// far go to the log through the page's console:
//   INFO quelmir_gui::page: redraws book=N tape=N frames=N
// A redraw is one batch of DOM changes to the table's body (one MutationObserver callback); a
// frame is an animation frame that followed at least one redraw.
//
// With QUELMIR_PROBE_PHASES set, the probe also times where the page's main thread spends each
// update, in milliseconds so far:
//   INFO quelmir_gui::page: phases script=MS layout=MS paint=MS
// script runs from the bridge's first JSON.parse of a dispatch until the dispatch returns; style
// and layout are then forced at once by reading a size (so a frame that follows two dispatches
// lays out twice: a little more work than the plain run); paint is from the next animation
// frame's callback until the task after it: the rest of that frame's rendering, which paints the
// changed part of the view into a new bitmap for the native process.
//
// With QUELMIR_PROBE_HEATMAP set and not empty, the page shows its heatmap from the start, as the
// toolbar's box would.
//
// With QUELMIR_PROBE_TEXT set to a CSS selector, the probe also writes the text of the elements it
// matches, in document order and joined by single spaces, whenever that text changes (looked at
// five times a second), so that a test can read what the real window shows:
//   INFO quelmir_gui::page: text #tas-delta=Δ +1,200
//   INFO quelmir_gui::page: text #tas-body td:nth-child(2)=190.5100 190.5000 190.5100
//
// With QUELMIR_PROBE_NUMBERS set and not empty, the probe also checks, after each painted frame
// (looked at twice a second), every number the window shows (quote line, top of book, book and
// its venue counts, tape with its sweep and outage rows, tape header, footer, depth, the heatmap's
// axes) for a text cut by its cell, by a box that clips it, or by the window (the page tests' own
// check, quelmir-gui/tests/page/numbers-on-screen.js), and writes what it saw whenever that
// changes:
//   INFO quelmir_gui::page: numbers 700x300 heatmap=no-room spread=0.0100 tape-prices=37 whole=37
//   cut=none size=100%
// whole counts the tape's prices that are uncut and have their four decimals; cut names the cut
// texts; size is the page's size on screen.
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "numbers_on_screen.hpp"
#include "run.hpp"

namespace {

constexpr const char* kProbe = R"js(
(() => {
  'use strict';
  const counts = { book: 0, tape: 0, frames: 0 };
  let framePending = false;
  const redrawn = (table) => () => {
    counts[table] += 1;
    if (framePending) return;
    framePending = true;
    requestAnimationFrame(() => {
      framePending = false;
      counts.frames += 1;
    });
  };
  document.addEventListener('DOMContentLoaded', () => {
    const watch = { childList: true, subtree: true, characterData: true, attributes: true };
    new MutationObserver(redrawn('book')).observe(document.getElementById('book-body'), watch);
    new MutationObserver(redrawn('tape')).observe(document.getElementById('tas-body'), watch);
  });
  setInterval(() => console.info(`redraws book=${counts.book} tape=${counts.tape} frames=${counts.frames}`), 1000);
})();
)js";

constexpr const char* kPhases = R"js(
(() => {
  'use strict';
  const spent = { script: 0, layout: 0, paint: 0 };
  const now = () => performance.now();
  const parse = JSON.parse;
  let scriptStart = null;
  let framePending = false;
  const afterFrame = new MessageChannel();
  let frameAt = 0;
  afterFrame.port1.onmessage = () => {
    spent.paint += now() - frameAt;
  };
  const measureRest = () => {
    const scriptEnd = now();
    spent.script += scriptEnd - scriptStart;
    scriptStart = null;
    void document.body.offsetHeight;
    spent.layout += now() - scriptEnd;
    if (framePending) return;
    framePending = true;
    requestAnimationFrame(() => {
      framePending = false;
      frameAt = now();
      afterFrame.port2.postMessage(null);
    });
  };
  // The bridge parses each burst right before handing its events to the page.
  JSON.parse = function (...args) {
    if (scriptStart === null && document.body !== null) {
      scriptStart = now();
      queueMicrotask(measureRest);
    }
    return parse.apply(this, args);
  };
  const ms = (value) => value.toFixed(1);
  setInterval(
    () => console.info(`phases script=${ms(spent.script)} layout=${ms(spent.layout)} paint=${ms(spent.paint)}`),
    1000,
  );
})();
)js";

constexpr const char* kShowHeatmap = R"js(
document.addEventListener('DOMContentLoaded', () => document.getElementById('heatmap-checkbox').click());
)js";

// The check itself is numbersOnScreen(), shared with the page tests; this part only writes the
// line the app test reads.
std::string numbers_probe() {
  return std::string{R"js(
(() => {
  'use strict';
)js"} + kNumbersOnScreen +
         R"js(
  const look = () => {
    const seen = numbersOnScreen();
    const heatmap = seen.heatmap.note !== '' ? 'no-room' : seen.heatmap.shown ? 'shown' : 'off';
    const cut = seen.cut.length === 0 ? 'none' : seen.cut.map((number) => number.text).join(',');
    return `numbers ${window.innerWidth}x${window.innerHeight} heatmap=${heatmap} ` +
      `spread=${document.getElementById('tob-spread').textContent} tape-prices=${seen.tapePrices.shown} ` +
      `whole=${seen.tapePrices.whole} cut=${cut} ` +
      `size=${document.getElementById('size-value').textContent.replace(' ', '')}`;
  };
  let last = null;
  // After the frame is painted: a resize settles (the heatmap's room among it) before it shows.
  setInterval(() => requestAnimationFrame(() => setTimeout(() => {
    const line = look();
    if (line === last) return;
    last = line;
    console.info(line);
  }, 0)), 500);
})();
)js";
}

// The selector arrives as a JSON string, so no text of it can change what the script does.
std::string text_probe(const std::string& selector) {
  return R"js(
(() => {
  'use strict';
  const selector = )js" +
         nlohmann::json(selector).dump() + R"js(;
  let last = null;
  setInterval(() => {
    const text = [...document.querySelectorAll(selector)].map((element) => element.textContent).join(' ');
    if (text === last) return;
    last = text;
    console.info(`text ${selector}=${text}`);
  }, 200);
})();
)js";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> scripts{kProbe};
  if (std::getenv("QUELMIR_PROBE_PHASES") != nullptr) scripts.emplace_back(kPhases);
  if (const char* heatmap = std::getenv("QUELMIR_PROBE_HEATMAP"); heatmap && *heatmap) {
    scripts.emplace_back(kShowHeatmap);
  }
  if (const char* numbers = std::getenv("QUELMIR_PROBE_NUMBERS"); numbers && *numbers) {
    scripts.push_back(numbers_probe());
  }
  if (const char* selector = std::getenv("QUELMIR_PROBE_TEXT"))
    scripts.push_back(text_probe(selector));
  quelmir::app::run(argc, argv, std::move(scripts));
}
