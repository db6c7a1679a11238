// The heatmap panel: where the book's size rested, one column a second, with a price axis at its
// edge beside the book, a minute axis under it and a readout of the cell under the pointer.
import { byId, setText } from './dom.js';
import { formatShares } from './format.js';
import { formatPrice, learnStepFrom, priceStep, sizeUnit } from './instrument-figures.js';
import {
  HEATMAP_MAX_COLUMNS,
  HEATMAP_SPANS,
  ageAt,
  columnPixels,
  levelPriceLabels,
  minuteLabels,
  roundPriceLabels,
  utcClock,
} from './heatmap-axes.js';

// Sizes on a log scale with 16 bins an octave, counted in and out as columns come and go, so that
// the percentiles of every size in view cost a walk over a few hundred bins a second.
class SizeHistogram {
  constructor() {
    this.bins = new Map();
    this.count = 0;
  }

  static binOf(size) {
    return Math.floor(Math.log2(size) * 16);
  }

  change(sizes, by) {
    for (const size of sizes) {
      if (!(size > 0)) continue;
      const bin = SizeHistogram.binOf(size);
      const left = (this.bins.get(bin) ?? 0) + by;
      if (left > 0) this.bins.set(bin, left);
      else this.bins.delete(bin);
      this.count += by;
    }
  }

  // The size below which `share` of the sizes lie (the bin's lower edge).
  percentile(share) {
    if (this.count === 0) return null;
    const wanted = share * this.count;
    let seen = 0;
    for (const bin of [...this.bins.keys()].sort((a, b) => a - b)) {
      seen += this.bins.get(bin);
      if (seen >= wanted) return 2 ** (bin / 16);
    }
    return null;
  }
}

// How far the colour scale moves towards the sizes in view each second: most of a jump within one.
const HEATMAP_EASING = 0.63;
const HEATMAP_MIN_RANGE = 4;
// A busy tape prints at many prices each second: larger dots would bury the book under them.
const HEATMAP_DOT_MAX_PX = 4;
const HEATMAP_BG = [22, 33, 62];
const HEATMAP_BID = [0, 200, 80];
const HEATMAP_ASK = [220, 50, 50];
const HEATMAP_SHADES = 128;
const HEATMAP_COLOURS = {
  bidLine: '#b8ffd4',
  askLine: '#ffc2c2',
  buy: '#5dff9a',
  sell: '#ff6b6b',
  unsure: '#c8c8c8',
  gap: 'rgba(232, 163, 23, 0.45)',
};
// A book row's height in CSS pixels, while the book has no row to measure.
const BOOK_ROW_PX = 20;

function bookRowPx() {
  const height = document.querySelector('#book-body tr')?.getBoundingClientRect().height;
  return height > 0 ? height : BOOK_ROW_PX;
}

// The root font size in CSS pixels, which the page's size sets and the axes' labels follow.
const rootRem = () => parseFloat(getComputedStyle(document.documentElement).fontSize);

// The largest size either side held at `price` in the column, 0 where none rested.
function sizeAt(column, price, tick) {
  const row = Math.round(price / tick);
  let largest = 0;
  for (const [p, size] of [...column.bids, ...column.asks]) {
    if (Math.round(p / tick) === row) largest = Math.max(largest, size);
  }
  return largest;
}

// Where the book's size rested over the span the trader picked, one column a second with the
// newest at the right edge.
export function createHeatmap(panel, canvas) {
  const ctx = canvas.getContext('2d');
  const priceAxis = byId('heatmap-prices');
  const timeAxis = byId('heatmap-times');
  const readout = byId('heatmap-readout');
  // The columns kept, oldest first: the longest span's at most, whatever the span shown.
  let columns = [];
  // The sizes of the columns within the span, and the index of the oldest of them.
  let sizes = new SizeHistogram();
  let spanStart = 0;
  let scale = null;
  let shown = false;
  let span = HEATMAP_SPANS[0];
  let view = 'venue';
  // Price of the top row, the price step of a row, and each row's height in canvas pixels.
  let top = null;
  let tick = 0.01;
  let rowPx = 4;
  let ratio = 1;
  // The wall clock's second less the native side's steady one, learnt as the columns arrive.
  let wallOffset = 0;
  // The pointer over the plot, in CSS pixels from its top left corner, or null.
  let pointer = null;
  // The prices of the book's levels on screen, as [price, side] pairs: by price the axis names them.
  let bookLevels = [];
  // The picture at one pixel a second with the newest at its right edge, as long as the longest
  // span: each second moves it left and draws the new column alone, and the plot shows the span's
  // part of it, stretched or squeezed to its width. It is drawn afresh from the columns when the
  // rows or the colours change.
  const history = document.createElement('canvas');
  const historyCtx = history.getContext('2d');
  history.width = HEATMAP_MAX_COLUMNS;
  // The second at the history's right edge; null when it must be drawn afresh.
  let historyEnd = null;

  const columnSizes = (column) => [...column.bids, ...column.asks].map((level) => level[1]);
  const inSpan = (column, newest) => newest.second - column.second < span;
  const rowOf = (price) => Math.round((top - price) / tick);
  // Each side's colours in steps too fine to see, each text made once, so that the cells of a colour
  // are gathered under one text and filled together.
  const shades = new Map([HEATMAP_BID, HEATMAP_ASK].map((colour) => [colour, []]));
  const mixed = (colour, t) => {
    const step = Math.round(t * HEATMAP_SHADES);
    const known = shades.get(colour);
    if (known[step] === undefined) {
      const weight = 0.12 + (0.88 * step) / HEATMAP_SHADES;
      known[step] = `rgb(${colour.map((c, i) => Math.round(HEATMAP_BG[i] + (c - HEATMAP_BG[i]) * weight)).join(',')})`;
    }
    return known[step];
  };

  function keep(column) {
    columns.push(column);
    sizes.change(columnSizes(column), 1);
    while (!inSpan(columns[spanStart], column)) sizes.change(columnSizes(columns[spanStart++]), -1);
    // A column older than the longest span has left every span's histogram already.
    const over = columns.length - HEATMAP_MAX_COLUMNS;
    if (over > 0) {
      columns = columns.slice(over);
      spanStart -= over;
    }
  }

  function countSpan() {
    sizes = new SizeHistogram();
    const newest = columns[columns.length - 1];
    spanStart = columns.findIndex((column) => inSpan(column, newest));
    if (spanStart < 0) spanStart = columns.length;
    for (const column of columns.slice(spanStart)) sizes.change(columnSizes(column), 1);
  }

  function easeScale() {
    const low = sizes.percentile(0.05);
    const high = sizes.percentile(0.95);
    if (low === null || high === null) return;
    if (scale === null) scale = { low, high };
    else {
      scale.low += (low - scale.low) * HEATMAP_EASING;
      scale.high += (high - scale.high) * HEATMAP_EASING;
    }
  }

  // On a log scale from the 5th to the 95th percentile, stretched to a fourfold range at least, so
  // that a book of even sizes stays dim and a wall stands out from the first second.
  const brightness = (size) => {
    if (scale === null || !(size > 0)) return 0;
    const range = Math.log(Math.max(scale.high / scale.low, HEATMAP_MIN_RANGE));
    return Math.min(1, Math.max(0, Math.log(size / scale.low) / range));
  };

  // The price range a column needs: its levels, and its touch in the middle.
  function range(column) {
    const prices = [...column.bids, ...column.asks].map((level) => level[0]).filter(Number.isFinite);
    if (prices.length === 0) return null;
    const bid = Number.isFinite(column.best_bid) ? column.best_bid : Math.min(...prices);
    const ask = Number.isFinite(column.best_ask) ? column.best_ask : Math.max(...prices);
    return { low: Math.min(...prices), high: Math.max(...prices), middle: (bid + ask) / 2 };
  }

  // Rows of one price step centred on the column's touch: by price as high as the book's rows, so
  // that a level is as tall in both; by venue high enough for the column's levels to fit.
  function fitTo(column) {
    const r = range(column);
    if (r === null) return;
    tick = priceStep() ?? (r.middle >= 1 ? 0.01 : 0.0001);
    if (view === 'price') rowPx = Math.max(1, Math.round(bookRowPx() * ratio));
    else {
      const needed = Math.round((r.high - r.low) / tick) + 4;
      rowPx = Math.max(1, Math.min(10, Math.floor(canvas.height / needed)));
    }
    top = Math.round(r.middle / tick + canvas.height / rowPx / 2) * tick;
    historyEnd = null;
  }

  // Whether the column's touch still sits in the middle half of the rows on screen and, by venue,
  // its levels inside them.
  function fits(column) {
    const r = range(column);
    if (r === null || top === null) return r === null;
    const rows = canvas.height / rowPx;
    const middle = rowOf(r.middle);
    // At one pixel a row a range too wide to fit stays as it is, rather than moved every second.
    const inside = view === 'price' || rowPx === 1 || (rowOf(r.high) >= 0 && rowOf(r.low) < rows);
    return inside && middle >= rows / 4 && middle <= (3 * rows) / 4;
  }

  // The cells of the columns drawn, gathered by colour so that each colour is set once: setting a
  // colour costs more than the cell it fills.
  function drawCells(placed) {
    const byColour = new Map();
    for (const { column, x } of placed) {
      for (const [levels, colour] of [
        [column.bids, HEATMAP_BID],
        [column.asks, HEATMAP_ASK],
      ]) {
        for (const [price, size] of levels) {
          const fill = mixed(colour, brightness(size));
          let rows = byColour.get(fill);
          if (rows === undefined) byColour.set(fill, (rows = []));
          rows.push(x, rowOf(price) * rowPx);
        }
      }
    }
    for (const [fill, rows] of byColour) {
      historyCtx.fillStyle = fill;
      historyCtx.beginPath();
      for (let i = 0; i < rows.length; i += 2) historyCtx.rect(rows[i], rows[i + 1], 1, rowPx);
      historyCtx.fill();
    }
  }

  // Over a column's cells: the touch lines, and the mark of a second that was not live.
  function drawMarks({ column, x }) {
    for (const [price, colour] of [
      [column.best_bid, HEATMAP_COLOURS.bidLine],
      [column.best_ask, HEATMAP_COLOURS.askLine],
    ]) {
      if (!Number.isFinite(price)) continue;
      historyCtx.fillStyle = colour;
      historyCtx.fillRect(x, rowOf(price) * rowPx + Math.floor(rowPx / 2), 1, 1);
    }
    if (!column.live) drawGap(x, 1);
  }

  function drawGap(x, width) {
    historyCtx.fillStyle = HEATMAP_COLOURS.gap;
    historyCtx.fillRect(x, 0, width, history.height);
  }

  // The columns after the history's right edge, or all of them when it is drawn afresh; seconds
  // without a column (the feed was not running) as gaps.
  function paintHistory(newest) {
    const end = history.width - 1;
    const afresh = historyEnd === null || history.height !== canvas.height || newest.second - historyEnd > end;
    if (afresh) {
      history.height = canvas.height;
      historyCtx.fillStyle = `rgb(${HEATMAP_BG.join(',')})`;
      historyCtx.fillRect(0, 0, history.width, history.height);
    } else {
      const shift = newest.second - historyEnd;
      historyCtx.drawImage(history, -shift, 0);
      historyCtx.fillStyle = `rgb(${HEATMAP_BG.join(',')})`;
      historyCtx.fillRect(history.width - shift, 0, shift, history.height);
    }
    const placed = [];
    const gaps = [];
    for (let i = columns.length - 1; i >= 0 && (afresh || columns[i].second > historyEnd); i--) {
      const column = columns[i];
      const x = end - (newest.second - column.second);
      if (x < 0) break;
      placed.push({ column, x });
      const older = columns[i - 1];
      const missing = older ? Math.min(column.second - older.second - 1, x) : 0;
      if (missing > 0) gaps.push([x - missing, missing]);
    }
    drawCells(placed);
    for (const column of placed) drawMarks(column);
    for (const [x, width] of gaps) drawGap(x, width);
    historyEnd = newest.second;
  }

  // The span's trades over the stretched picture, so that a dot stays round at every span.
  function drawTrades(newest) {
    const reference = scale === null ? 1 : Math.max(1, scale.high);
    for (let i = columns.length - 1; i >= 0 && inSpan(columns[i], newest); i--) {
      const [left, right] = columnPixels(newest.second - columns[i].second, canvas.width, span);
      for (const [price, shares, side] of columns[i].trades) {
        ctx.fillStyle =
          side === 'buy' ? HEATMAP_COLOURS.buy : side === 'sell' ? HEATMAP_COLOURS.sell : HEATMAP_COLOURS.unsure;
        ctx.beginPath();
        ctx.arc(
          (left + right) / 2,
          rowOf(price) * rowPx + rowPx / 2,
          Math.min(HEATMAP_DOT_MAX_PX, 1 + 3 * Math.sqrt(shares / reference)),
          0,
          2 * Math.PI,
        );
        ctx.fill();
      }
    }
  }

  function writeLabels(axis, labels, key, place) {
    if (key === axis.dataset.key) return;
    axis.dataset.key = key;
    axis.replaceChildren(
      ...labels.map((label) => {
        const el = document.createElement('span');
        place(el, label);
        return el;
      }),
    );
  }

  function drawAxes(newest) {
    drawPriceAxis(newest);
    drawTimeAxis(newest);
  }

  function drawPriceAxis(newest) {
    const height = canvas.height / ratio;
    const cssRow = rowPx / ratio;
    let prices = [];
    if (newest && top !== null) {
      prices =
        view === 'price'
          ? levelPriceLabels({ top, tick, rowPx: cssRow, height, levels: bookLevels, rem: rootRem() })
          : roundPriceLabels({ top, tick, rowPx: cssRow, height, rem: rootRem() });
    }
    const priceKey = prices.map((l) => `${l.side ?? ''}${formatPrice(l.price)}@${l.y}`).join();
    writeLabels(priceAxis, prices, priceKey, (el, label) => {
      el.textContent = formatPrice(label.price);
      if (label.side) el.className = `${label.side}-price`;
      el.style.setProperty('top', `${label.y}px`);
    });
  }

  function drawTimeAxis(newest) {
    const minutes = newest
      ? minuteLabels({ newest: newest.second + wallOffset - 1, span, width: canvas.width / ratio, rem: rootRem() })
      : [];
    const timeKey = minutes.map((l) => `${l.text}@${l.x}`).join();
    writeLabels(timeAxis, minutes, timeKey, (el, label) => {
      el.textContent = label.text;
      el.style.setProperty('left', `${label.x}px`);
    });
  }

  // The cell under the pointer: its price, the largest size that rested there in its second, and
  // the second's time.
  function showReadout() {
    const newest = columns[columns.length - 1];
    if (pointer === null || !newest || top === null) {
      if (!readout.hidden) readout.hidden = true;
      return;
    }
    const second = newest.second - ageAt(pointer.x * ratio, canvas.width, span);
    const column = columns.find((c) => c.second === second);
    const price = (Math.round(top / tick) - Math.floor((pointer.y * ratio) / rowPx)) * tick;
    const size = column ? `${formatShares(sizeAt(column, price, tick))} ${sizeUnit()}` : 'no book';
    setText(readout, `${formatPrice(price)} \u00b7 ${size} \u00b7 ${utcClock(second + wallOffset - 1)}`);
    // Beside the pointer, towards the middle of the window: a narrow panel cannot hold it.
    const box = canvas.getBoundingClientRect();
    const x = box.left + pointer.x;
    const y = box.top + pointer.y;
    const gap = 0.875 * rootRem();
    const leftHalf = x < window.innerWidth / 2;
    const topHalf = y < window.innerHeight / 2;
    readout.style.setProperty('left', leftHalf ? `${x + gap}px` : 'auto');
    readout.style.setProperty('right', leftHalf ? 'auto' : `${window.innerWidth - x + gap}px`);
    readout.style.setProperty('top', topHalf ? `${y + gap}px` : 'auto');
    readout.style.setProperty('bottom', topHalf ? 'auto' : `${window.innerHeight - y + gap}px`);
    if (readout.hidden) readout.hidden = false;
  }

  function redraw() {
    const newest = columns[columns.length - 1];
    if (newest && (top === null || !fits(newest))) fitTo(newest);
    ctx.fillStyle = `rgb(${HEATMAP_BG.join(',')})`;
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    if (newest && top !== null) {
      paintHistory(newest);
      // Each second its own block of pixels, never a blur of two.
      ctx.imageSmoothingEnabled = false;
      ctx.drawImage(history, history.width - span, 0, span, history.height, 0, 0, canvas.width, canvas.height);
      drawTrades(newest);
    }
    drawAxes(newest);
    showReadout();
  }

  // A finer step than the rows have takes new rows.
  function learnStep(column) {
    if (learnStepFrom([...column.bids, ...column.asks].map((level) => level[0]))) top = null;
  }

  function add(column) {
    // One sent before the native side heard the panel was hidden; one no newer than the newest
    // kept has no place on the time axis.
    if (!shown || (columns.length > 0 && !(column.second > columns[columns.length - 1].second))) return;
    // The column arrives as its second ends; a clock step of more than a second is taken over.
    const offset = Math.round(Date.now() / 1000) - column.second;
    if (columns.length === 0 || Math.abs(offset - wallOffset) > 1) wallOffset = offset;
    learnStep(column);
    keep(column);
    easeScale();
    redraw();
  }

  function resize() {
    ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width === width && canvas.height === height) return;
    canvas.width = width;
    canvas.height = height;
    top = null;
    redraw();
  }

  new ResizeObserver(() => {
    if (shown) resize();
  }).observe(panel);
  canvas.addEventListener('mousemove', (event) => {
    const box = canvas.getBoundingClientRect();
    pointer = { x: event.clientX - box.left, y: event.clientY - box.top };
    showReadout();
  });
  canvas.addEventListener('mouseleave', () => {
    pointer = null;
    showReadout();
  });

  return {
    add,
    show(on) {
      shown = on;
      panel.hidden = !on;
      if (!on) return;
      this.clear();
      resize();
    },
    // Seconds of the span, one of HEATMAP_SPANS.
    setSpan(seconds) {
      span = seconds;
      countSpan();
      scale = null;
      easeScale();
      historyEnd = null;
      if (shown) redraw();
    },
    // The levels the book shows now: by price the axis names their prices at their rows.
    showLevels(bids, asks) {
      bookLevels = [...bids.map((l) => [l.price, 'bid']), ...asks.map((l) => [l.price, 'ask'])];
      if (shown && view === 'price') drawPriceAxis(columns[columns.length - 1]);
    },
    // The instrument's step or decimals came: rows and labels follow them from now on.
    refit() {
      top = null;
      if (shown) redraw();
    },
    // 'venue' or 'price', as the book: by price the rows are the book's.
    setView(next) {
      view = next;
      top = null;
      if (shown) redraw();
    },
    // A new feed: nothing of the symbol before may stay.
    clear() {
      columns = [];
      sizes = new SizeHistogram();
      spanStart = 0;
      scale = null;
      top = null;
      historyEnd = null;
      if (shown) redraw();
    },
  };
}
