// The heatmap panel: where the book's size rested, one column a second.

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

const HEATMAP_COLUMN_PX = 2;
// How far the colour scale moves towards the sizes in view each second: most of a jump within one.
const HEATMAP_EASING = 0.63;
const HEATMAP_MIN_RANGE = 4;
// A busy tape prints at many prices each second: larger dots would bury the book under them.
const HEATMAP_DOT_MAX_PX = 4;
const HEATMAP_BG = [22, 33, 62];
const HEATMAP_BID = [0, 200, 80];
const HEATMAP_ASK = [220, 50, 50];
const HEATMAP_COLOURS = {
  bidLine: '#b8ffd4',
  askLine: '#ffc2c2',
  buy: '#5dff9a',
  sell: '#ff6b6b',
  unsure: '#c8c8c8',
  gap: 'rgba(232, 163, 23, 0.45)',
};

// Where the book's size rested, one column a second with the newest at the right edge: each
// second shifts the picture left by a column and draws the new one, never the whole history
// again, except when the panel is shown, resized or must fit a wider price range.
export function createHeatmap(panel, canvas) {
  const ctx = canvas.getContext('2d');
  // The columns that can be on screen, oldest first.
  let columns = [];
  let sizes = new SizeHistogram();
  let scale = null;
  let shown = false;
  // Price of the top row, the price step of a row, and each row's height in canvas pixels.
  let top = null;
  let tick = 0.01;
  let rowPx = 4;

  const columnSizes = (column) => [...column.bids, ...column.asks].map((level) => level[1]);
  const capacity = () => Math.max(1, Math.floor(canvas.width / HEATMAP_COLUMN_PX));
  const rowOf = (price) => Math.round((top - price) / tick);
  const mixed = (colour, t) => {
    const weight = 0.12 + 0.88 * t;
    return `rgb(${colour.map((c, i) => Math.round(HEATMAP_BG[i] + (c - HEATMAP_BG[i]) * weight)).join(',')})`;
  };

  function keep(column) {
    columns.push(column);
    sizes.change(columnSizes(column), 1);
    while (columns.length > capacity()) sizes.change(columnSizes(columns.shift()), -1);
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
    const span = Math.log(Math.max(scale.high / scale.low, HEATMAP_MIN_RANGE));
    return Math.min(1, Math.max(0, Math.log(size / scale.low) / span));
  };

  // The price range a column needs: its levels, and its touch in the middle.
  function range(column) {
    const prices = [...column.bids, ...column.asks].map((level) => level[0]).filter(Number.isFinite);
    if (prices.length === 0) return null;
    const bid = Number.isFinite(column.best_bid) ? column.best_bid : Math.min(...prices);
    const ask = Number.isFinite(column.best_ask) ? column.best_ask : Math.max(...prices);
    return { low: Math.min(...prices), high: Math.max(...prices), middle: (bid + ask) / 2 };
  }

  // Rows of one price step, high enough for the column's levels to fit, centred on its touch.
  function fitTo(column) {
    const r = range(column);
    if (r === null) return false;
    tick = r.middle >= 1 ? 0.01 : 0.0001;
    const needed = Math.round((r.high - r.low) / tick) + 4;
    rowPx = Math.max(1, Math.min(10, Math.floor(canvas.height / needed)));
    top = Math.round(r.middle / tick + canvas.height / rowPx / 2) * tick;
    return true;
  }

  // Whether the column's levels and touch still sit well inside the rows on screen.
  function fits(column) {
    const r = range(column);
    if (r === null || top === null) return r === null;
    const rows = canvas.height / rowPx;
    const middle = rowOf(r.middle);
    // At one pixel a row a range too wide to fit stays as it is, rather than redrawn every second.
    const inside = rowPx === 1 || (rowOf(r.high) >= 0 && rowOf(r.low) < rows);
    return inside && middle >= rows / 4 && middle <= (3 * rows) / 4;
  }

  function drawColumn(column, x) {
    ctx.fillStyle = `rgb(${HEATMAP_BG.join(',')})`;
    ctx.fillRect(x, 0, HEATMAP_COLUMN_PX, canvas.height);
    if (top === null) return;
    for (const [levels, colour] of [
      [column.bids, HEATMAP_BID],
      [column.asks, HEATMAP_ASK],
    ]) {
      for (const [price, size] of levels) {
        ctx.fillStyle = mixed(colour, brightness(size));
        ctx.fillRect(x, rowOf(price) * rowPx, HEATMAP_COLUMN_PX, rowPx);
      }
    }
    for (const [price, colour] of [
      [column.best_bid, HEATMAP_COLOURS.bidLine],
      [column.best_ask, HEATMAP_COLOURS.askLine],
    ]) {
      if (!Number.isFinite(price)) continue;
      ctx.fillStyle = colour;
      ctx.fillRect(x, rowOf(price) * rowPx + Math.floor(rowPx / 2), HEATMAP_COLUMN_PX, 1);
    }
    const reference = scale === null ? 1 : Math.max(1, scale.high);
    for (const [price, shares, side] of column.trades) {
      ctx.fillStyle =
        side === 'buy' ? HEATMAP_COLOURS.buy : side === 'sell' ? HEATMAP_COLOURS.sell : HEATMAP_COLOURS.unsure;
      ctx.beginPath();
      ctx.arc(
        x + HEATMAP_COLUMN_PX / 2,
        rowOf(price) * rowPx + rowPx / 2,
        Math.min(HEATMAP_DOT_MAX_PX, 1 + 3 * Math.sqrt(shares / reference)),
        0,
        2 * Math.PI,
      );
      ctx.fill();
    }
    if (!column.live) drawGap(x);
  }

  function drawGap(x) {
    ctx.fillStyle = HEATMAP_COLOURS.gap;
    ctx.fillRect(x, 0, HEATMAP_COLUMN_PX, canvas.height);
  }

  // The whole picture from the columns kept: on show, on resize, and when the range moves.
  function redraw() {
    const last = columns[columns.length - 1];
    if (last) fitTo(last);
    ctx.fillStyle = `rgb(${HEATMAP_BG.join(',')})`;
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    const right = canvas.width - HEATMAP_COLUMN_PX;
    for (let i = columns.length - 1, n = 0; i >= 0; i--, n++) {
      const x = right - n * HEATMAP_COLUMN_PX;
      if (x < 0) break;
      const gap = i > 0 ? columns[i].second - columns[i - 1].second - 1 : 0;
      drawColumn(columns[i], x);
      for (let g = 0; g < gap && x - (g + 1) * HEATMAP_COLUMN_PX >= 0; g++, n++)
        drawGap(x - (g + 1) * HEATMAP_COLUMN_PX);
    }
  }

  function add(column) {
    // One sent before the native side heard the panel was hidden.
    if (!shown) return;
    const previous = columns[columns.length - 1];
    keep(column);
    easeScale();
    if (top === null || !fits(column)) {
      redraw();
      return;
    }
    // Seconds without a column (the feed was not running) show as gaps.
    const missing = previous ? Math.max(0, Math.min(column.second - previous.second - 1, capacity())) : 0;
    const step = (missing + 1) * HEATMAP_COLUMN_PX;
    ctx.drawImage(canvas, -step, 0);
    for (let g = 0; g < missing; g++) drawGap(canvas.width - step + g * HEATMAP_COLUMN_PX);
    drawColumn(column, canvas.width - HEATMAP_COLUMN_PX);
  }

  function resize() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(panel.clientWidth * ratio));
    const height = Math.max(1, Math.round(panel.clientHeight * ratio));
    if (canvas.width === width && canvas.height === height) return;
    canvas.width = width;
    canvas.height = height;
    while (columns.length > capacity()) sizes.change(columnSizes(columns.shift()), -1);
    redraw();
  }

  new ResizeObserver(() => {
    if (shown) resize();
  }).observe(panel);

  return {
    add,
    show(on) {
      shown = on;
      panel.hidden = !on;
      if (!on) return;
      this.clear();
      resize();
    },
    // A new feed: nothing of the symbol before may stay.
    clear() {
      columns = [];
      sizes = new SizeHistogram();
      scale = null;
      top = null;
      if (shown) redraw();
    },
  };
}
