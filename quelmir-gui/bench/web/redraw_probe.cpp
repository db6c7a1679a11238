// The application as `quelmir` runs it (same options), with a probe in the page that counts the
// order book's and the tape's redraws and the frames that showed them. Every second the counts so
// far go to the log through the page's console:
//   INFO quelmir_gui::page: redraws book=N tape=N frames=N
// A redraw is one batch of DOM changes to the table's body (one MutationObserver callback); a
// frame is an animation frame that followed at least one redraw.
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

}  // namespace

int main(int argc, char** argv) {
  quelmir::app::run(argc, argv, {kProbe});
}
