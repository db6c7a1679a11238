// The time and sales tape: its rows, the min size field, the speed and delta readouts. It keeps
// the latest prints and outage marks, so that another view of the tape (its zone, its colours,
// one row a sweep) or another min size redraws the rows from them. While the window is hidden
// its trades wait and are drawn the moment it shows again.
import { byId, cell, setText, setTitle } from './dom.js';
import { asText, formatShares, signedShares } from './format.js';
import { formatPrice, sizeNoun, sizeUnit } from './instrument-figures.js';
import { tapeZone, timeOfDay, timeOfDayMs } from './tape-clock.js';
import { createSizeMedian, createTapeSpeed, hitDirection, standsOutAgainst, tickDirection } from './tape-measures.js';
import { initialTapeLink, stepTapeLink } from './tape-outages.js';
import { continuesSweep, sweepRow } from './tape-sweeps.js';

const MAX_TAS_ROWS = 200;
// Prints and marks kept to draw the tape again: a tape of sweeps needs more prints than rows.
const MAX_TAPE_ENTRIES = 2000;

// Who took each trade, as the row's edge shows it; the title is the legend.
const SIDE_LEGEND = { buy: 'Buyer took it', sell: 'Seller took it' };
const UNSURE_LEGEND = ' (by the tick rule alone: the book was not live, or not two-sided)';
const NO_TOUCH_LEGEND = 'Neutral: no live touch at the print to tell where it hit';

const INITIAL_VIEWS = Object.freeze({ zone: 'utc', colours: 'tick', sweeps: false });

function sideLegend(side, certain) {
  if (side === 'buy' || side === 'sell') return SIDE_LEGEND[side] + (certain ? '' : UNSURE_LEGEND);
  if (side === null) return 'No side: outside the regular tape, or nothing to tell by';
  return null;
}

// A print as the tape keeps it: what the rows need of the trade, the tick before it and the
// median it is measured against.
function printOf(trade, before, typical) {
  const number = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : null);
  return {
    kind: 'print',
    time: asText(trade.time),
    unixTime: number(trade.unix_time),
    arrivedMs: number(trade.arrived_ms),
    price: trade.price,
    size: Number(trade.size) || 0,
    exchange: asText(trade.exchange),
    side: trade.side,
    certain: Boolean(trade.side_certain),
    bid: number(trade.bid),
    ask: number(trade.ask),
    before,
    typical,
  };
}

export function createTape() {
  const body = byId('tas-body');
  const timeHead = byId('tas-time-head');
  const speedReadout = byId('tas-speed');
  const deltaReadout = byId('tas-delta');
  const minSizeInput = byId('min-size-input');
  const median = createSizeMedian();
  const speed = createTapeSpeed();
  let speedTimer = null;
  let lastPrice = null;
  // Smallest row the tape shows, from the min size field; null shows every trade.
  let minPrintSize = null;
  let views = INITIAL_VIEWS;
  // The IANA zone of the exchange, from the company's details; null while not known.
  let exchangeZone = null;
  let zone = tapeZone(views.zone, exchangeZone, Date.now());
  // Prints and outage marks ({ kind: 'mark', from, to, reason }), oldest first.
  let entries = [];
  // The newest group of entries, which the next print of a sweep still joins: { entries, row }.
  let top = null;
  const rowOfMark = new WeakMap();
  let link = initialTapeLink;
  // The rows lag behind the entries: trades arrived while the window was hidden.
  let behind = false;

  const isShown = (size) => minPrintSize === null || size >= minPrintSize;

  function renderSpeed() {
    const now = performance.now();
    const { tradesPerSecond, sharesPerSecond, changesIn } = speed.read(now);
    setText(
      speedReadout,
      `${tradesPerSecond.toFixed(1)} tr/s \u00b7 ${formatShares(Math.round(sharesPerSecond))} ${sizeUnit()}/s`,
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

  // What the delta counts, in the instrument's own units.
  function renderDeltaTitle() {
    const noun = sizeNoun();
    setTitle(deltaReadout, `${noun[0].toUpperCase()}${noun.slice(1)} bought minus ${noun} sold since the connect`);
  }

  // Bought minus sold since the connect, as the native side counts them.
  function renderDelta(delta) {
    const known = typeof delta === 'number' && Number.isFinite(delta);
    setText(deltaReadout, `\u0394 ${signedShares(delta)}`);
    deltaReadout.classList.toggle('delta-up', known && delta > 0);
    deltaReadout.classList.toggle('delta-down', known && delta < 0);
  }

  function renderHead() {
    zone = tapeZone(views.zone, exchangeZone, Date.now());
    setText(timeHead, `Time ${zone.label}`);
    if (zone.known) timeHead.removeAttribute('title');
    else timeHead.title = "The exchange's time zone is not known yet: the times are UTC";
  }

  // The broker's own text in UTC, as it came; another zone from the print's Unix time.
  const printTime = (print) =>
    zone.zone === 'UTC' || print.unixTime === null ? print.time : timeOfDay(print.unixTime * 1000, zone.zone);
  const arrival = (print) => timeOfDayMs(print.arrivedMs, zone.zone);

  // By the tick: the group's last price against the print before its first. By where it hit: the
  // first print's, against the touch the group met.
  function groupColour(prints) {
    const first = prints[0];
    if (views.colours === 'hit') return hitDirection(first.price, first.bid, first.ask);
    return tickDirection(first.before, prints[prints.length - 1].price);
  }

  function groupTitle(prints) {
    const first = prints[0];
    const certain = prints.every((print) => print.certain);
    const lines = [sideLegend(first.side, certain)];
    if (views.colours === 'hit' && (first.bid === null || first.ask === null)) lines.push(NO_TOUCH_LEGEND);
    if (prints.length === 1) {
      if (first.arrivedMs !== null) lines.push(`Arrived ${arrival(first)} ${zone.label}`);
    } else {
      lines.push(
        `${prints.length} prints of one sweep, arrived ${arrival(first)} to ${arrival(prints[prints.length - 1])} ${zone.label}:`,
      );
      for (const print of prints) {
        lines.push(`${formatShares(print.size)} @ ${formatPrice(print.price)} ${print.exchange}`.trimEnd());
      }
    }
    return lines.filter((line) => line !== null).join('\n');
  }

  function stacked(...texts) {
    const td = cell('');
    for (const text of texts) {
      const line = document.createElement('span');
      line.textContent = text;
      td.append(line);
    }
    return td;
  }

  function printsRow(prints) {
    const first = prints[0];
    const row = sweepRow(prints);
    const colour = groupColour(prints);
    const tr = document.createElement('tr');
    const large = minPrintSize === null ? standsOutAgainst(first.typical, row.size) : row.size >= minPrintSize;
    if (large) tr.classList.add('tas-large');
    if (first.side === 'buy' || first.side === 'sell') {
      tr.classList.add(`tas-${first.side}`);
      if (!prints.every((print) => print.certain)) tr.classList.add('tas-unsure');
    }
    const title = groupTitle(prints);
    if (title !== '') tr.title = title;
    if (prints.length === 1) {
      tr.append(
        cell(printTime(first)),
        cell(formatPrice(first.price), colour),
        cell(asText(first.size), colour),
        cell(first.exchange),
      );
      return tr;
    }
    tr.classList.add('tas-sweep');
    const price =
      row.from === row.to ? cell(formatPrice(row.from)) : stacked(formatPrice(row.from), formatPrice(row.to));
    price.classList.add(colour);
    const exchange =
      row.exchange === null ? stacked(`\u00d7${row.count}`) : stacked(`\u00d7${row.count}`, row.exchange);
    tr.append(cell(printTime(first)), price, cell(asText(row.size), colour), exchange);
    return tr;
  }

  function markText(mark) {
    const to = mark.to === null ? '' : timeOfDay(mark.to, zone.zone);
    return `link lost ${timeOfDay(mark.from, zone.zone)}\u2013${to}`;
  }

  function markRow(mark) {
    const tr = document.createElement('tr');
    tr.className = 'tas-outage';
    const td = cell(markText(mark));
    td.colSpan = 4;
    tr.title = `The feed was not live${mark.reason ? `: ${mark.reason}` : ''}`;
    tr.append(td);
    rowOfMark.set(mark, tr);
    return tr;
  }

  // The row of a group, or null for prints the min size hides.
  function rowOf(group) {
    const [first] = group;
    if (first.kind === 'mark') return markRow(first);
    const size = group.reduce((sum, print) => sum + print.size, 0);
    return isShown(size) ? printsRow(group) : null;
  }

  const joins = (group, entry) =>
    views.sweeps &&
    group !== null &&
    group[0].kind === 'print' &&
    entry.kind === 'print' &&
    continuesSweep(group[group.length - 1], entry);

  // Rows newest first.
  function prependRows(rows) {
    body.prepend(...rows);
    while (body.childElementCount > MAX_TAS_ROWS) body.lastElementChild.remove();
  }

  function redraw() {
    renderHead();
    renderDeltaTitle();
    const groups = [];
    for (const entry of entries) {
      const last = groups.length > 0 ? groups[groups.length - 1] : null;
      if (joins(last, entry)) last.push(entry);
      else groups.push([entry]);
    }
    const rows = [];
    let topRow = null;
    for (let i = groups.length - 1; i >= 0 && rows.length < MAX_TAS_ROWS; i -= 1) {
      const row = rowOf(groups[i]);
      if (i === groups.length - 1) topRow = row;
      if (row !== null) rows.push(row);
    }
    body.replaceChildren(...rows);
    top = groups.length > 0 ? { entries: groups[groups.length - 1], row: topRow } : null;
    behind = false;
  }

  // Now, or as the window shows again.
  function redrawWhenShown() {
    if (!document.hidden) redraw();
    else behind = true;
  }

  function keep(entry) {
    entries.push(entry);
    if (entries.length > MAX_TAPE_ENTRIES) entries.shift();
    if (document.hidden) {
      behind = true;
      return;
    }
    if (behind) {
      redraw();
      return;
    }
    if (top !== null && joins(top.entries, entry)) {
      top.entries.push(entry);
      top.row?.remove();
    } else {
      top = { entries: [entry], row: null };
    }
    top.row = rowOf(top.entries);
    if (top.row !== null) prependRows([top.row]);
  }

  renderDeltaTitle();
  minSizeInput.addEventListener('input', () => {
    const value = minSizeInput.valueAsNumber;
    minPrintSize = Number.isFinite(value) && value > 0 ? value : null;
    if (!document.hidden) redraw();
  });

  return {
    add(trade) {
      if ('delta' in trade) renderDelta(trade.delta);
      const print = printOf(trade, lastPrice, median.median());
      lastPrice = trade.price;
      median.remember(print.size);
      speed.add(performance.now(), print.size);
      renderSpeed();
      ({ link } = stepTapeLink(link, { type: 'print' }));
      keep(print);
    },
    // A report of the feed's health: the tape marks where it was not live.
    health(report) {
      const step = stepTapeLink(link, { type: 'health', state: report?.state, reason: report?.reason, at: Date.now() });
      link = step.link;
      if (step.opened) keep({ kind: 'mark', ...step.opened });
      if (step.closed) {
        const mark = entries.findLast((entry) => entry.kind === 'mark' && entry.to === null);
        if (mark === undefined) return;
        mark.to = step.closed.to;
        const row = rowOfMark.get(mark);
        if (row?.isConnected) row.replaceWith(markRow(mark));
        if (top?.entries[0] === mark) top.row = rowOfMark.get(mark);
      }
    },
    // { zone: 'utc' | 'exchange' | 'local', colours: 'tick' | 'hit', sweeps }
    setViews(next) {
      views = { ...views, ...next };
      redrawWhenShown();
    },
    // The exchange's IANA zone ("America/New_York"), or null when not known.
    setExchangeZone(iana) {
      exchangeZone = iana;
      if (views.zone === 'exchange') redrawWhenShown();
    },
    // The prices' decimals or the sizes' unit changed.
    redraw: redrawWhenShown,
    drawWhatArrivedHidden() {
      if (behind) redraw();
    },
    // A new feed starts its tape from nothing: no speed, no median to stand out against.
    clear() {
      lastPrice = null;
      entries = [];
      top = null;
      link = initialTapeLink;
      body.replaceChildren();
      renderDelta(0);
      renderDeltaTitle();
      behind = false;
      clearTimeout(speedTimer);
      speedTimer = null;
      speed.forget();
      median.forget();
      setText(speedReadout, '');
    },
  };
}
