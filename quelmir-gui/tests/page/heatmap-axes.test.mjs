// Where the heatmap puts its columns and the labels of its two axes: columns tile the plot for
// every span, labels stand at round prices, at the book's levels or at whole minutes, and none
// runs past the plot.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  HEATMAP_MAX_COLUMNS,
  HEATMAP_SPANS,
  ageAt,
  columnPixels,
  levelPriceLabels,
  minuteLabels,
  roundPriceLabels,
  utcClock,
} from '../../src/heatmap-axes.js';

test('the columns of every span tile the plot, newest at the right edge, and a pixel names its column', () => {
  assert.equal(HEATMAP_MAX_COLUMNS, 900);
  for (const span of HEATMAP_SPANS) {
    for (const width of [96, 240, 957, 2400]) {
      const at = `span ${span} s, ${width} px`;
      assert.equal(columnPixels(0, width, span)[1], width, at);
      assert.equal(columnPixels(span - 1, width, span)[0], 0, at);
      for (let age = 0; age + 1 < span; age++) {
        const [left, right] = columnPixels(age, width, span);
        assert.equal(columnPixels(age + 1, width, span)[1], left, `${at}: a gap or overlap at age ${age}`);
        // Where a column has pixels of its own, each of them names it.
        for (let x = left; x < right; x++) assert.equal(ageAt(x + 0.5, width, span), age, `${at}: x ${x}`);
      }
    }
  }
});

test('prices by venue are labelled at round prices, far enough apart to read', () => {
  // [row height in CSS px, the prices labelled from the top, with top 10.05 and 10 rows of 0.01]
  const cases = [
    [20, ['10.05', '10.04', '10.03', '10.02', '10.01', '10.00', '9.99', '9.98', '9.97', '9.96']],
    // 9.96's row ends at the plot's bottom edge: its label would be cut.
    [8, ['10.04', '10.02', '10.00', '9.98']],
    [2, ['10.00']],
  ];
  for (const [rowPx, want] of cases) {
    const labels = roundPriceLabels({ top: 10.05, tick: 0.01, rowPx, height: 10 * rowPx });
    assert.deepEqual(
      labels.map((l) => l.price.toFixed(2)),
      want,
      `rows of ${rowPx} px`,
    );
    for (const label of labels) {
      const row = Math.round((10.05 - label.price) / 0.01);
      assert.equal(label.y, (row + 0.5) * rowPx, `${label.price} sits in its row's middle`);
    }
  }
});

test("prices by price are the book's levels at their rows, off-plot and crowded ones left out", () => {
  const levels = [
    [10.01, 'ask'],
    [10.0, 'bid'],
    [10.02, 'ask'],
    [9.97, 'bid'],
    [12.0, 'ask'],
    [9.94, 'bid'],
  ];
  // 9.94 stands in the last row, whose middle is 10 px from the bottom: whole.
  const rows = levelPriceLabels({ top: 10.03, tick: 0.01, rowPx: 20, height: 200, levels });
  assert.deepEqual(
    rows.map(({ price, side, y }) => [price, side, y]),
    [
      [10.02, 'ask', 30],
      [10.01, 'ask', 50],
      [10.0, 'bid', 70],
      [9.97, 'bid', 130],
      [9.94, 'bid', 190],
    ],
  );
  // Rows of 10 px cannot hold a label each: every other level keeps its label.
  const tight = levelPriceLabels({ top: 10.03, tick: 0.01, rowPx: 10, height: 200, levels });
  assert.deepEqual(
    tight.map((l) => l.price),
    [10.02, 10.0, 9.97, 9.94],
  );
});

test('minutes are labelled where they start, every minute where there is room, never past the edge', () => {
  // 14:05:30 UTC on a day in 2026.
  const newest = Date.UTC(2026, 0, 5, 14, 5, 30) / 1000;
  // [span, plot width, the labels]
  const cases = [
    // 2 px a second: 14:04 starts 90 s back, 14:05 30 s back; 14:04 at 240 - 91 * 2.
    [
      120,
      240,
      [
        ['14:04', 58],
        ['14:05', 178],
      ],
    ],
    // 14:05 would start 31 px from the right edge, too close for its text.
    [300, 300, ['14:01', '14:02', '14:03', '14:04'].map((t, i) => [t, 29 + 60 * i])],
    // 1/6 px a second: a minute is 10 px, so every fifth minute is labelled.
    [
      900,
      150,
      [
        ['13:55', 45],
        ['14:00', 95],
      ],
    ],
  ];
  for (const [span, width, want] of cases) {
    const got = minuteLabels({ newest, span, width }).map(({ text, x }) => [text, x]);
    assert.deepEqual(got, want, `span ${span} s over ${width} px`);
  }
});

test('at a larger page size the labels, whose text grows with it, keep as far apart', () => {
  // At 200 % (a 32 px rem) rows of 8 px take a label every 5 rows, not every 2, and none within
  // 12 px of an edge: 10.05's row middle is 4 px from the top.
  const prices = roundPriceLabels({ top: 10.05, tick: 0.01, rowPx: 8, height: 80, rem: 32 });
  assert.deepEqual(
    prices.map((l) => l.price.toFixed(2)),
    ['10.00'],
  );
  const levels = [
    [10.02, 'ask'],
    [10.01, 'ask'],
    [10.0, 'bid'],
  ];
  const crowded = levelPriceLabels({ top: 10.03, tick: 0.01, rowPx: 20, height: 200, levels, rem: 32 });
  assert.deepEqual(
    crowded.map((l) => l.price),
    [10.02, 10.0],
  );
  // A minute of 60 px is too narrow for a 200 % label: every second minute, and none within 68 px
  // of the right edge.
  const newest = Date.UTC(2026, 0, 5, 14, 5, 0) / 1000 - 1;
  const minutes = minuteLabels({ newest, span: 300, width: 300, rem: 32 }).map(({ text }) => text);
  assert.deepEqual(minutes, ['14:00', '14:02']);
});

test('times read as the tape writes them, in UTC', () => {
  const seconds = Date.UTC(2026, 0, 5, 9, 7, 3) / 1000;
  assert.equal(utcClock(seconds), '09:07:03');
  assert.equal(utcClock(seconds, false), '09:07');
});
