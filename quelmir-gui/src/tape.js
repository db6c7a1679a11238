// The time and sales tape: its rows, the min size field, the speed and delta readouts. While the
// window is hidden its trades wait and are drawn the moment it shows again.
import { byId, cell, setText } from './dom.js';
import { asText, formatPrice, formatShares, signedShares } from './format.js';
import { createSizeMedian, createTapeSpeed, tickDirection } from './tape-measures.js';

const MAX_TAS_ROWS = 200;

// Who took each trade, as the row's edge shows it; the title is the legend.
const SIDE_LEGEND = { buy: 'Buyer took it', sell: 'Seller took it' };
const UNSURE_LEGEND = ' (by the tick rule alone: the book was not live, or not two-sided)';

function markSide(tr, trade) {
  if (trade.side === 'buy' || trade.side === 'sell') {
    tr.classList.add(`tas-${trade.side}`);
    if (!trade.side_certain) tr.classList.add('tas-unsure');
    tr.title = SIDE_LEGEND[trade.side] + (trade.side_certain ? '' : UNSURE_LEGEND);
  } else if (trade.side === null) {
    tr.title = 'No side: outside the regular tape, or nothing to tell by';
  }
}

export function createTape() {
  const body = byId('tas-body');
  const speedReadout = byId('tas-speed');
  const deltaReadout = byId('tas-delta');
  const minSizeInput = byId('min-size-input');
  const median = createSizeMedian();
  const speed = createTapeSpeed();
  let speedTimer = null;
  let lastPrice = null;
  // Smallest trade the tape shows, from the min size field; null shows every trade.
  let minPrintSize = null;
  // Each row's size and whether it stood out against the median when it arrived.
  const printOfRow = new WeakMap();
  // Trades that arrived while hidden, oldest first, as { trade, direction, print }.
  let hiddenTrades = [];

  const isShown = (print) => minPrintSize === null || print.size >= minPrintSize;
  const isLarge = (print) => (minPrintSize === null ? print.outlier : print.size >= minPrintSize);

  function renderSpeed() {
    const now = performance.now();
    const { tradesPerSecond, sharesPerSecond, changesIn } = speed.read(now);
    setText(
      speedReadout,
      `${tradesPerSecond.toFixed(1)} tr/s \u00b7 ${formatShares(Math.round(sharesPerSecond))} sh/s`,
    );
    // Wakes only while trades are still leaving the window, so an idle tape costs nothing and
    // the readout reaches zero on its own.
    if (speedTimer === null && changesIn !== null) {
      speedTimer = setTimeout(() => {
        speedTimer = null;
        renderSpeed();
      }, changesIn);
    }
  }

  // Shares bought minus shares sold since the connect, as the native side counts them.
  function renderDelta(delta) {
    const known = typeof delta === 'number' && Number.isFinite(delta);
    setText(deltaReadout, `\u0394 ${signedShares(delta)}`);
    deltaReadout.classList.toggle('delta-up', known && delta > 0);
    deltaReadout.classList.toggle('delta-down', known && delta < 0);
  }

  function tradeRow(trade, direction, print) {
    const tr = document.createElement('tr');
    printOfRow.set(tr, print);
    if (isLarge(print)) tr.className = 'tas-large';
    markSide(tr, trade);
    tr.append(
      cell(asText(trade.time)),
      cell(formatPrice(trade.price), direction),
      cell(asText(trade.size), direction),
      cell(asText(trade.exchange)),
    );
    return tr;
  }

  // Rows newest first.
  function prependRows(rows) {
    body.prepend(...rows);
    while (body.childElementCount > MAX_TAS_ROWS) body.lastElementChild.remove();
  }

  minSizeInput.addEventListener('input', () => {
    const value = minSizeInput.valueAsNumber;
    minPrintSize = Number.isFinite(value) && value > 0 ? value : null;
    hiddenTrades = hiddenTrades.filter((held) => isShown(held.print));
    for (const row of [...body.rows]) {
      const print = printOfRow.get(row);
      if (!isShown(print)) row.remove();
      else row.classList.toggle('tas-large', isLarge(print));
    }
  });

  return {
    add(trade) {
      if ('delta' in trade) renderDelta(trade.delta);
      const direction = tickDirection(lastPrice, trade.price);
      lastPrice = trade.price;
      const size = Number(trade.size) || 0;
      const print = { size, outlier: median.standsOut(size) };
      median.remember(size);
      speed.add(performance.now(), size);
      renderSpeed();
      if (!isShown(print)) return;
      if (document.hidden) {
        hiddenTrades.push({ trade, direction, print });
        // Older ones would be trimmed off the tape as soon as they were drawn.
        if (hiddenTrades.length > MAX_TAS_ROWS) hiddenTrades.shift();
        return;
      }
      prependRows([tradeRow(trade, direction, print)]);
    },
    drawWhatArrivedHidden() {
      if (hiddenTrades.length > 0) {
        prependRows(hiddenTrades.reverse().map((held) => tradeRow(held.trade, held.direction, held.print)));
      }
      hiddenTrades = [];
    },
    // A new feed starts its tape from nothing: no speed, no median to stand out against.
    clear() {
      lastPrice = null;
      body.replaceChildren();
      renderDelta(0);
      hiddenTrades = [];
      clearTimeout(speedTimer);
      speedTimer = null;
      speed.forget();
      median.forget();
      setText(speedReadout, '');
    },
  };
}
