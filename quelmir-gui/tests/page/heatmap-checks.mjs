// The heatmap panel, checked the same way in Chromium (layout.test.mjs) and in WebKitGTK
// (layout-webkit.test.mjs): scripted columns go in, and the canvas pixels that come out are read
// back. `open(options)` gives a viewer with evaluate(fn, arg) and emit(event, payload).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { DEFAULT_STATE } from './harness.mjs';

// A quiet book around 10.00 / 10.01: 100 shares at each of five prices a side, and, when `wall` is
// set, 5,000 shares resting at 9.97.
function column(second, { wall = false, live = true, trades = [] } = {}) {
  const bids = [10.0, 9.99, 9.98, 9.97, 9.96].map((price) => [price, wall && price === 9.97 ? 5000 : 100]);
  const asks = [10.01, 10.02, 10.03, 10.04, 10.05].map((price) => [price, 100]);
  return { second, bids, asks, best_bid: 10.0, best_ask: 10.01, trades, live };
}

async function shownViewer(open) {
  const viewer = await open({
    state: { ...DEFAULT_STATE, symbol: 'ABAT', connected: true },
    viewport: { width: 1100, height: 600 },
  });
  await viewer.evaluate(() => document.getElementById('heatmap-checkbox').click());
  return viewer;
}

// The canvas read back: for each of the columns counted from the right edge, the colour of the
// row of `price`, as the page maps prices to rows.
function readColumns(viewer, price, count) {
  return viewer.evaluate(
    ([p, n]) => {
      const canvas = document.getElementById('heatmap-canvas');
      const ctx = canvas.getContext('2d');
      const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
      // The row of a price: the page draws the touch lines at the touch's rows, so the rows are
      // found from the bid line (10.00), one price step (0.01) a row.
      const pixel = (x, y) => {
        const i = (y * canvas.width + x) * 4;
        return [data[i], data[i + 1], data[i + 2]];
      };
      const x0 = canvas.width - 1;
      const lineY = [...Array(canvas.height).keys()].find((y) => {
        const [r, g, b] = pixel(x0, y);
        return r === 184 && g === 255 && b === 212;
      });
      // Rows are as high as the gap between the bid line and the ask line.
      const askY = [...Array(canvas.height).keys()].find((y) => {
        const [r, g, b] = pixel(x0, y);
        return r === 255 && g === 194 && b === 194;
      });
      const rowPx = lineY - askY;
      const y = lineY + Math.round((10.0 - p) / 0.01) * rowPx - Math.floor(rowPx / 2) + Math.floor(rowPx / 4);
      return { rowPx, colours: [...Array(n).keys()].map((k) => pixel(canvas.width - 1 - 2 * k, y)) };
    },
    [price, count],
  );
}

const brightness = ([r, g, b]) => r + g + b;

export function heatmapTests(open) {
  describe('heatmap', () => {
    test('hidden at start; h and the toolbar toggle show and hide it, the book keeps its width', async () => {
      const viewer = await open({ viewport: { width: 1100, height: 600 } });
      const seen = () =>
        viewer.evaluate(() => ({
          shown: !document.getElementById('heatmap-panel').hidden,
          width: document.getElementById('heatmap-panel').getBoundingClientRect().width,
          book: document.getElementById('book-container').getBoundingClientRect().width,
          ticked: document.getElementById('heatmap-checkbox').checked,
        }));
      const pressH = () =>
        viewer.evaluate(() =>
          document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'h', bubbles: true })),
        );
      const hidden = await seen();
      assert.equal(hidden.shown, false);
      // An h typed into the symbol field is a letter of the symbol.
      await viewer.evaluate(() => document.getElementById('symbol-input').focus());
      await pressH();
      assert.equal((await seen()).shown, false);
      await viewer.evaluate(() => document.activeElement.blur());
      await pressH();
      const shown = await seen();
      assert.equal(shown.shown, true);
      assert.equal(shown.ticked, true);
      assert.ok(shown.width > 150, `panel ${shown.width}px wide`);
      assert.ok(shown.book >= 520, `book ${shown.book}px wide`);
      await viewer.evaluate(() => document.getElementById('heatmap-checkbox').click());
      assert.deepEqual(await seen(), hidden);
      // The native side sends columns only while the panel is shown.
      const told = await viewer.evaluate(() =>
        window.__fake.calls.filter((c) => c.command === 'set_heatmap').map((c) => c.args.shown),
      );
      assert.deepEqual(told, [true, false]);
    });

    test('a wall of 5,000 shares for 30 s is a bright band 30 columns long that ends where it was pulled', async () => {
      const viewer = await shownViewer(open);
      const script = [];
      for (let s = 1; s <= 10; s++) script.push(column(s));
      for (let s = 11; s <= 40; s++) script.push(column(s, { wall: true }));
      for (let s = 41; s <= 50; s++) script.push(column(s));
      await viewer.evaluate((columns) => {
        for (const c of columns) window.__fake.emit('heatmap-column', c);
      }, script);
      const { rowPx, colours } = await readColumns(viewer, 9.97, 50);
      assert.ok(rowPx >= 2, `rows ${rowPx}px high`);
      // Newest first: 10 columns without the wall, 30 with it, 10 without.
      const lit = colours.map((c) => brightness(c));
      const wall = lit.slice(10, 40);
      const around = [...lit.slice(0, 10), ...lit.slice(40, 50)];
      assert.ok(Math.min(...wall) > Math.max(...around) + 60, `wall ${wall} against ${around}`);
      // Bid colour: green leads.
      for (const [r, g, b] of colours.slice(10, 40)) assert.ok(g > r && g > b, `wall colour ${[r, g, b]}`);
    });

    test('a second not live, or missing, is drawn as a break mark across the panel', async () => {
      const viewer = await shownViewer(open);
      await viewer.evaluate(
        (columns) => {
          for (const c of columns) window.__fake.emit('heatmap-column', c);
        },
        [column(1), column(2), column(3, { live: false }), column(4), column(7), column(8)],
      );
      // Newest first: 8, 7, the missing 6 and 5, 4, 3 (not live), 2, 1. The mark is amber over
      // the whole height, so a row far from any level shows it too.
      const marks = await viewer.evaluate(() => {
        const canvas = document.getElementById('heatmap-canvas');
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        const y = 2;
        return [...Array(8).keys()].map((k) => {
          const i = (y * canvas.width + canvas.width - 1 - 2 * k) * 4;
          return data[i] > data[i + 2] + 40;
        });
      });
      assert.deepEqual(marks, [false, false, true, true, false, true, false, false]);
    });
  });
}
