// Where the heatmap's columns, price labels and minute labels go, and the times they read. Pure:
// lengths in, positions out, so that the picture and its axes agree by construction.

// The spans a trader picks from, in seconds; the first is the one the panel opens with.
export const HEATMAP_SPANS = [120, 300, 900];
// Columns kept: the longest span's, whatever the panel's width.
export const HEATMAP_MAX_COLUMNS = HEATMAP_SPANS[HEATMAP_SPANS.length - 1];

// The pixels [left, right) of the column `age` seconds older than the newest, in a plot `width`
// pixels wide showing `span` seconds, the newest at the right edge.
export function columnPixels(age, width, span) {
  const step = width / span;
  return [Math.round(width - (age + 1) * step), Math.round(width - age * step)];
}

// How many seconds before the newest column the pixel `x` of the plot shows.
export const ageAt = (x, width, span) => Math.floor(((width - x) * span) / width);

// A UTC time of day, as the tape writes it; `seconds` since the epoch.
export function utcClock(seconds, withSeconds = true) {
  const text = new Date(seconds * 1000).toISOString();
  return withSeconds ? text.slice(11, 19) : text.slice(11, 16);
}

const PRICE_LABEL_STEPS = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000];
// The labels' text follows the page's size, so the room they need is in units of the root font
// size `rem` (CSS pixels; 16 at 100 %). Closer than this two price labels would touch.
const PRICE_LABEL_GAP = 1;
// Half a label's height: a row's middle nearer an edge than this would have its label cut.
const PRICE_LABEL_HALF = 0.375;
const roomFor = (y, height, rem) => y >= PRICE_LABEL_HALF * rem && y <= height - PRICE_LABEL_HALF * rem;

// Price labels by venue: every few rows, at prices that are whole multiples of the step, so they
// stay put while the picture scrolls; none too near an edge to show whole. Rows are `rowPx` CSS pixels high from price `top` down, one
// `tick` a row, `height` CSS pixels in all. [{ price, y }], y the row's middle.
export function roundPriceLabels({ top, tick, rowPx, height, rem = 16 }) {
  const step = PRICE_LABEL_STEPS.find((n) => n * rowPx >= PRICE_LABEL_GAP * rem) ?? PRICE_LABEL_STEPS.at(-1);
  const topRow = Math.round(top / tick);
  const labels = [];
  for (let row = 0; row * rowPx < height; row++) {
    const y = (row + 0.5) * rowPx;
    if ((topRow - row) % step !== 0 || !roomFor(y, height, rem)) continue;
    labels.push({ price: (topRow - row) * tick, y });
  }
  return labels;
}

// Price labels by price: one for each of the book's levels, at its row, while they stay apart.
// `levels` are [price, side] pairs. [{ price, side, y }]
export function levelPriceLabels({ top, tick, rowPx, height, levels, rem = 16 }) {
  const labels = [];
  for (const [price, side] of levels) {
    const y = (Math.round((top - price) / tick) + 0.5) * rowPx;
    if (roomFor(y, height, rem)) labels.push({ price, side, y });
  }
  labels.sort((a, b) => a.y - b.y);
  let last = -Infinity;
  return labels.filter((label) => {
    if (label.y - last < PRICE_LABEL_GAP * rem - 0.5) return false;
    last = label.y;
    return true;
  });
}

const MINUTE_STEPS = [1, 2, 5, 10, 15];
// Room a minute label needs, in rem: "14:05" and space around it; and its own width, which must
// stay inside the plot.
const TIME_LABEL_ROOM = 2.75;
const TIME_LABEL_WIDTH = 2.125;

// A label at each minute the plot shows (every few minutes where a minute is too narrow), starting
// at the left edge of the minute's first column; one that would run past the plot's right edge is
// left out. `newest` is the wall-clock second at which the newest column starts. [{ text, x }] in
// CSS pixels, oldest first.
export function minuteLabels({ newest, span, width, rem = 16 }) {
  const perMinute = (60 * width) / span;
  const step = MINUTE_STEPS.find((n) => n * perMinute >= TIME_LABEL_ROOM * rem) ?? MINUTE_STEPS.at(-1);
  const labels = [];
  const first = Math.ceil((newest - span + 1) / 60);
  for (let minute = first; minute * 60 <= newest; minute++) {
    if (minute % step !== 0) continue;
    const [x] = columnPixels(newest - minute * 60, width, span);
    if (x > width - TIME_LABEL_WIDTH * rem) continue;
    labels.push({ text: utcClock(minute * 60, false), x });
  }
  return labels;
}
