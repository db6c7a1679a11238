// Which elements of the page hold numbers and when one of them is cut, written once for the page
// tests (layout-checks.mjs hands the function to the browser as source text) and for the redraw
// probe, which CMake builds with this file's text and runs in the application's own window. So it
// stays a plain script with one self-contained function: no import or export, nothing from outside.

// Every number on screen (the quote line, top of book, book and its venue counts, tape and its
// sweep and outage rows, tape header, footer, the depth, the heatmap's axes) whose text is cut by
// its own box, by a box around it that clips, or by the window, across or up and down; the tape's
// prices and how many of them show whole with all their decimals (a stock's four, a future's as
// its tick needs); and what the layout gave the venues, the heatmap and the tape.
function numbersOnScreen() {
  const drawnText = (el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    return range.getBoundingClientRect();
  };
  // The part that stays visible of el's content: its own padding box and that of every ancestor
  // that clips, within the window.
  const visibleBox = (el) => {
    const seen = { left: 0, right: window.innerWidth, top: 0, bottom: window.innerHeight };
    for (let box = el; box !== null; box = box.parentElement) {
      const style = getComputedStyle(box);
      const r = box.getBoundingClientRect();
      if (box === el || style.overflowX !== 'visible') {
        seen.left = Math.max(seen.left, r.left + box.clientLeft);
        seen.right = Math.min(seen.right, r.left + box.clientLeft + box.clientWidth);
      }
      if (box !== el && style.overflowY !== 'visible') {
        seen.top = Math.max(seen.top, r.top + box.clientTop);
        seen.bottom = Math.min(seen.bottom, r.top + box.clientTop + box.clientHeight);
      }
    }
    return seen;
  };
  // A scrolled list's rows below its end are not on screen, not cut: only a row that shows in
  // part is. The heatmap's labels are also cut by its edges above and below.
  const cut = (el) => {
    const text = drawnText(el);
    const box = visibleBox(el);
    if (text.top >= box.bottom || text.bottom <= box.top) return false;
    return (
      el.scrollWidth > el.clientWidth ||
      text.left < box.left - 0.5 ||
      text.right > box.right + 0.5 ||
      (el.closest('#heatmap-panel') !== null && (text.top < box.top - 0.5 || text.bottom > box.bottom + 0.5))
    );
  };
  const shown = (el) => el.textContent !== '' && el.getClientRects().length > 0;
  const cells = (sel) => [...document.querySelectorAll(sel)].filter(shown);
  const book = [
    ...cells('#tob-bid, #tob-spread, #tob-ask, #imbalance-pct'),
    ...cells('#book-body td').filter((td) => [0, 2, 4, 6].includes(td.cellIndex)),
    ...cells('#book-body td.venue-count'),
  ];
  const tape = [
    ...cells('#tas-delta, #tas-speed'),
    ...cells('#tas-body tr:not(.tas-sweep) td').filter((td) => td.cellIndex < 3),
  ];
  // A sweep's venue is a name, not a number: it may end in an ellipsis like a print's.
  const tapeViews = [
    ...cells('#tas-body tr.tas-sweep td:not(:last-child) span, #tas-body tr.tas-sweep td:last-child span:first-child'),
    ...cells('#tas-body tr.tas-outage td'),
  ];
  const axes = cells('#heatmap-prices span, #heatmap-times span');
  const quote = cells('#quote-figures .quote-figure > :not(.quote-label)');
  const others = [...quote, ...cells('#spread-display, #depth-readout, #update-count, #depth-value')];
  const tapePrices = cells('#tas-body tr:not(.tas-sweep) td:nth-child(2)');
  const venueCells = cells('#book-body td:not(.venue-count)').filter((td) => td.cellIndex === 1 || td.cellIndex === 5);
  const firstRow = document.querySelector('#book-body tr');
  const panel = document.getElementById('heatmap-panel');
  const note = document.getElementById('heatmap-note');
  const tapeBox = document.getElementById('tas-panel').getBoundingClientRect();
  return {
    checked: {
      book: book.length,
      venueCounts: cells('#book-body td.venue-count').length,
      tape: tape.length,
      tapeViews: tapeViews.length,
      quote: quote.length,
      axes: axes.length,
      others: others.length,
    },
    cut: [...book, ...tape, ...tapeViews, ...axes, ...others]
      .filter(cut)
      .map((el) => ({ at: el.id || el.className || el.cellIndex, text: el.textContent })),
    tapePrices: {
      shown: tapePrices.length,
      whole: tapePrices.filter((td) => /^[0-9]+(\.[0-9]+)?$/.test(td.textContent) && !cut(td)).length,
    },
    venuesCut: venueCells.some(cut),
    venueOverflow: [...new Set(venueCells.map((td) => getComputedStyle(td).textOverflow))],
    heatmap: {
      shown: panel.getClientRects().length > 0,
      width: panel.getBoundingClientRect().width,
      note: note !== null && shown(note) ? note.textContent : '',
    },
    sizeToPrice: drawnText(firstRow.cells[2]).left - drawnText(firstRow.cells[0]).right,
    tapeRight: tapeBox.right,
    tapeWidth: tapeBox.width,
  };
}
