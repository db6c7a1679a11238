// The heatmap panel, checked the same way in Chromium (layout.test.mjs) and in WebKitGTK
// (layout-webkit.test.mjs): scripted columns go in, and the canvas pixels that come out are read
// back. `open(options)` gives a viewer with evaluate(fn, arg) and emit(event, payload).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { DEFAULT_STATE, depthUpdate, level } from './harness.mjs';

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

// The span the panel opens with, two minutes; the middle pixel of the column `age` seconds older
// than the newest is floor(width - (age + 0.5) * width / span).
const SPAN = 120;

// The canvas read back: for each of the columns counted from the right edge, the colour of the
// row of `price`, as the page maps prices to rows.
function readColumns(viewer, price, count) {
  return viewer.evaluate(
    ([p, n, span]) => {
      const canvas = document.getElementById('heatmap-canvas');
      const columnX = (age) => Math.floor(canvas.width - ((age + 0.5) * canvas.width) / span);
      const ctx = canvas.getContext('2d');
      const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
      // The row of a price: the page draws the touch lines at the touch's rows, so the rows are
      // found from the bid line (10.00), one price step (0.01) a row.
      const pixel = (x, y) => {
        const i = (y * canvas.width + x) * 4;
        return [data[i], data[i + 1], data[i + 2]];
      };
      const x0 = columnX(0);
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
      return { rowPx, colours: [...Array(n).keys()].map((k) => pixel(columnX(k), y)) };
    },
    [price, count, SPAN],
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
      const marks = await viewer.evaluate((span) => {
        const canvas = document.getElementById('heatmap-canvas');
        const columnX = (age) => Math.floor(canvas.width - ((age + 0.5) * canvas.width) / span);
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        const y = 2;
        return [...Array(8).keys()].map((k) => {
          const i = (y * canvas.width + columnX(k)) * 4;
          return data[i] > data[i + 2] + 40;
        });
      }, SPAN);
      assert.deepEqual(marks, [false, false, true, true, false, true, false, false]);
    });
    // The axes as drawn: each label's text and where it stands in the panel, in CSS pixels.
    const axes = (viewer) =>
      viewer.evaluate(() => {
        const panel = document.getElementById('heatmap-panel').getBoundingClientRect();
        const canvas = document.getElementById('heatmap-canvas').getBoundingClientRect();
        const labels = (id) =>
          [...document.getElementById(id).children].map((el) => {
            const r = el.getBoundingClientRect();
            return {
              text: el.textContent,
              className: el.className,
              y: r.top + r.height / 2 - panel.top,
              x: r.left - panel.left,
            };
          });
        return {
          prices: labels('heatmap-prices'),
          times: labels('heatmap-times'),
          plot: {
            right: canvas.right - panel.left,
            bottom: canvas.bottom - panel.top,
            width: canvas.width / devicePixelRatio,
          },
        };
      });
    const emitColumns = (viewer, columns) =>
      viewer.evaluate((list) => {
        for (const c of list) window.__fake.emit('heatmap-column', c);
      }, columns);

    test('by venue the price axis beside the book reads round prices, and the time axis each minute', async () => {
      const viewer = await shownViewer(open);
      // The page's wall clock stands at 14:05:50 UTC as the newest column arrives.
      await viewer.evaluate(() => {
        Date.now = () => Date.UTC(2026, 0, 5, 14, 5, 50);
      });
      await emitColumns(
        viewer,
        Array.from({ length: 180 }, (_, s) => column(s + 1)),
      );
      const seen = await axes(viewer);
      assert.ok(seen.prices.length >= 5, `${seen.prices.length} price labels`);
      for (const label of seen.prices) {
        assert.match(label.text, /^\d+\.\d{4}$/);
        assert.ok(label.x >= seen.plot.right, `${label.text} stands right of the plot, beside the book`);
      }
      // Prices fall down the axis in equal steps of whole cents.
      const prices = seen.prices.map((l) => Number(l.text));
      const steps = new Set(prices.slice(1).map((p, i) => Math.round((prices[i] - p) * 100)));
      assert.equal(steps.size, 1, `steps ${[...steps]}`);
      assert.ok([...steps][0] >= 1);
      for (const price of prices) assert.equal(Math.round(price * 100) % [...steps][0], 0, `${price} is not round`);
      // The two minutes up to 14:05:49, the newest column's second: a label where 14:04 and 14:05
      // start, half the plot apart.
      assert.deepEqual(
        seen.times.map((l) => l.text),
        ['14:04', '14:05'],
      );
      assert.ok(Math.abs(seen.times[1].x - seen.times[0].x - seen.plot.width / 2) <= 1.5, JSON.stringify(seen.times));
    });

    test("by price the rows are the book's: a label at each of its levels, a book row apart", async () => {
      const viewer = await shownViewer(open);
      // The columns held 9.96 too during their seconds; the book on screen no longer does.
      const bids = [10.0, 9.99, 9.98, 9.97].map((p) => level(p, ['NSDQ', 100], ['ARCA', 100], ['EDGX', 100]));
      const asks = [10.01, 10.02, 10.03, 10.04, 10.05].map((p) =>
        level(p, ['NSDQ', 100], ['ARCA', 100], ['EDGX', 100]),
      );
      await viewer.emit('depth-update', depthUpdate(bids, asks));
      await viewer.evaluate(() => document.getElementById('by-price-checkbox').click());
      await emitColumns(
        viewer,
        Array.from({ length: 30 }, (_, s) => column(s + 1)),
      );
      const seen = await axes(viewer);
      assert.deepEqual(
        seen.prices.map((l) => [l.text, l.className]),
        [
          ...[10.05, 10.04, 10.03, 10.02, 10.01].map((p) => [p.toFixed(4), 'ask-price']),
          ...[10.0, 9.99, 9.98, 9.97].map((p) => [p.toFixed(4), 'bid-price']),
        ],
      );
      // A new snapshot moves the labels with it, between two columns.
      await viewer.emit('depth-update', depthUpdate(bids.slice(1), asks));
      assert.equal((await axes(viewer)).prices.at(-1).text, '9.9700');
      assert.equal(
        (await axes(viewer)).prices.some((l) => l.text === '10.0000'),
        false,
      );
      const rowHeight = await viewer.evaluate(
        () => document.querySelector('#book-body tr').getBoundingClientRect().height,
      );
      const pitches = seen.prices.slice(1).map((l, i) => l.y - seen.prices[i].y);
      for (const pitch of pitches)
        assert.ok(Math.abs(pitch - rowHeight) <= 1, `labels ${pitches} apart, book rows ${rowHeight}`);
    });

    test('the readout names the price, the size resting there and the second under the pointer', async () => {
      const viewer = await shownViewer(open);
      const script = [];
      for (let s = 1; s <= 60; s++) script.push(column(s, { wall: s > 30 && s <= 50 }));
      await emitColumns(viewer, script);
      // [age of the column, price, text expected before the time]
      const cases = [
        [15, 9.97, '9.9700 \u00b7 5,000 sh'],
        [5, 9.97, '9.9700 \u00b7 100 sh'],
        [15, 10.02, '10.0200 \u00b7 100 sh'],
        [15, 10.2, '10.2000 \u00b7 0 sh'],
      ];
      for (const [age, price, text] of cases) {
        const seen = await viewer.evaluate(
          ([a, p, span]) => {
            const canvas = document.getElementById('heatmap-canvas');
            const box = canvas.getBoundingClientRect();
            // The rows as the touch line at 10.00 shows them, found as in the wall test.
            const ctx = canvas.getContext('2d');
            const data = ctx.getImageData(canvas.width - 1, 0, 1, canvas.height).data;
            const find = (rgb) =>
              [...Array(canvas.height).keys()].find((y) => rgb.every((c, k) => data[y * 4 + k] === c));
            const bidLine = find([184, 255, 212]);
            const rowPx = bidLine - find([255, 194, 194]);
            const y = bidLine - Math.floor(rowPx / 2) + Math.round((10.0 - p) / 0.01) * rowPx + rowPx / 2;
            const x = canvas.width - ((a + 0.5) * canvas.width) / span;
            const ratio = devicePixelRatio;
            canvas.dispatchEvent(
              new MouseEvent('mousemove', {
                clientX: box.left + x / ratio,
                clientY: box.top + y / ratio,
                bubbles: true,
              }),
            );
            const readout = document.getElementById('heatmap-readout');
            return { shown: !readout.hidden, text: readout.textContent };
          },
          [age, price, SPAN],
        );
        assert.equal(seen.shown, true);
        assert.match(seen.text, /^[\d.]+ \u00b7 [\d,]+ sh \u00b7 \d\d:\d\d:\d\d$/);
        assert.equal(seen.text.slice(0, text.length), text, `age ${age} at ${price}`);
      }
      // The newest column is this second's, on the wall clock in UTC.
      const times = await viewer.evaluate(() => {
        const canvas = document.getElementById('heatmap-canvas');
        const box = canvas.getBoundingClientRect();
        canvas.dispatchEvent(
          new MouseEvent('mousemove', { clientX: box.right - 1, clientY: box.top + 5, bubbles: true }),
        );
        return {
          text: document.getElementById('heatmap-readout').textContent,
          now: new Date().toISOString().slice(11, 19),
        };
      });
      const seconds = (t) => t.split(':').reduce((sum, part) => sum * 60 + Number(part), 0);
      const shown = seconds(times.text.slice(-8));
      assert.ok(Math.abs(seconds(times.now) - shown) <= 3, `${times.text} at ${times.now}`);
      await viewer.evaluate(() =>
        document.getElementById('heatmap-canvas').dispatchEvent(new MouseEvent('mouseleave')),
      );
      assert.equal(await viewer.evaluate(() => document.getElementById('heatmap-readout').hidden), true);
    });

    test('the span the trader picks: a wall 4 minutes old is off two minutes and on five and fifteen', async () => {
      const viewer = await shownViewer(open);
      assert.equal(await viewer.evaluate(() => document.getElementById('heatmap-span-label').hidden), false);
      const script = [];
      for (let s = 1; s <= 300; s++) script.push(column(s, { wall: s > 50 && s <= 70 }));
      await emitColumns(viewer, script);
      // The wall is 230 to 249 s old: the brightest bid cell of the plot is there or not.
      const wallShown = (span) =>
        viewer.evaluate((seconds) => {
          const select = document.getElementById('heatmap-span');
          select.value = String(seconds);
          select.dispatchEvent(new Event('change'));
          const canvas = document.getElementById('heatmap-canvas');
          const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
          let brightest = 0;
          for (let i = 0; i < data.length; i += 4)
            if (data[i + 1] > data[i] + 40 && data[i + 2] < 120) brightest = Math.max(brightest, data[i + 1]);
          return brightest;
        }, span);
      const two = await wallShown(120);
      const five = await wallShown(300);
      const fifteen = await wallShown(900);
      assert.ok(five > two + 40 && fifteen > two + 40, `brightest green ${two}, ${five}, ${fifteen}`);
      assert.deepEqual(
        await viewer.evaluate(() => [...document.getElementById('heatmap-span').options].map((o) => o.textContent)),
        ['2 min', '5 min', '15 min'],
      );
      await viewer.evaluate(() => document.getElementById('heatmap-checkbox').click());
      assert.equal(await viewer.evaluate(() => document.getElementById('heatmap-span-label').hidden), true);
    });
  });
}
