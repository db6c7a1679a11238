// The tape's measures as pure state: the median a print stands out against, the speed over the
// last ten seconds on a clock the test holds, and the tick rule's colours.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  createSizeMedian,
  createTapeSpeed,
  hitDirection,
  standsOutAgainst,
  tickDirection,
} from '../../src/tape-measures.js';

test('a print stands out at ten times the median of the trades before it', async (t) => {
  // Each case: the sizes remembered, in order, then whether each of `asked` stands out.
  const cases = [
    { name: 'no trades yet: nothing to stand out against', before: [], asked: [1_000_000], out: [false] },
    {
      name: 'odd count: the middle size',
      before: [100, 300, 200],
      median: 200,
      asked: [1999, 2000],
      out: [false, true],
    },
    {
      name: 'even count: the mean of the two middle sizes',
      before: [100, 400],
      median: 250,
      asked: [2499, 2500],
      out: [false, true],
    },
    {
      name: 'one large print does not move the median much',
      before: [100, 100, 100, 100_000],
      median: 100,
      asked: [1000],
      out: [true],
    },
    { name: 'zero-size trades set no bar', before: [0, 0, 0], median: 0, asked: [1], out: [false] },
  ];
  for (const { name, before, median, asked, out } of cases) {
    await t.test(name, () => {
      const sizes = createSizeMedian();
      for (const size of before) sizes.remember(size);
      if (median !== undefined) assert.equal(sizes.median(), median);
      assert.deepEqual(
        asked.map((size) => standsOutAgainst(sizes.median(), size)),
        out,
      );
    });
  }
});

test('the median is over the latest trades only', () => {
  const sizes = createSizeMedian(3);
  for (const size of [1000, 1000, 1000, 10, 20, 30]) sizes.remember(size);
  assert.equal(sizes.median(), 20);
  assert.equal(standsOutAgainst(sizes.median(), 200), true);
  sizes.forget();
  assert.equal(sizes.median(), null);
  assert.equal(standsOutAgainst(sizes.median(), 200), false);
});

test('the median kept in order matches a sort over a long tape', () => {
  const sizes = createSizeMedian(200);
  const all = [];
  let seed = 7;
  for (let i = 0; i < 1000; i++) {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    const size = 100 * (1 + (seed % 50));
    sizes.remember(size);
    all.push(size);
    const window = all.slice(-200).sort((a, b) => a - b);
    const middle = window.length >> 1;
    const expected = window.length % 2 === 1 ? window[middle] : (window[middle - 1] + window[middle]) / 2;
    assert.equal(sizes.median(), expected, `after trade ${i}`);
  }
});

test('the speed counts the trades of the last ten seconds', async (t) => {
  // Each case: trades as [at, size], read at `now`.
  const cases = [
    { name: 'an idle tape', trades: [], now: 0, read: { tradesPerSecond: 0, sharesPerSecond: 0, changesIn: null } },
    {
      name: 'all inside the window',
      trades: [
        [0, 100],
        [1000, 300],
        [9000, 600],
      ],
      now: 9500,
      read: { tradesPerSecond: 0.3, sharesPerSecond: 100, changesIn: 500 },
    },
    {
      name: 'a trade exactly ten seconds old has left',
      trades: [
        [0, 100],
        [1000, 300],
      ],
      now: 10000,
      read: { tradesPerSecond: 0.1, sharesPerSecond: 30, changesIn: 1000 },
    },
    {
      name: 'every trade gone: back to zero',
      trades: [
        [0, 100],
        [1000, 300],
      ],
      now: 20000,
      read: { tradesPerSecond: 0, sharesPerSecond: 0, changesIn: null },
    },
  ];
  for (const { name, trades, now, read } of cases) {
    await t.test(name, () => {
      const speed = createTapeSpeed();
      for (const [at, size] of trades) speed.add(at, size);
      assert.deepEqual(speed.read(now), read);
    });
  }
});

test('a new feed starts its speed from nothing', () => {
  const speed = createTapeSpeed();
  speed.add(0, 500);
  speed.forget();
  assert.deepEqual(speed.read(1), { tradesPerSecond: 0, sharesPerSecond: 0, changesIn: null });
});

test('each price is coloured by the trade before it', () => {
  const prices = [190.5, 190.5, 190.52, 190.49, 190.49];
  const directions = [];
  let previous = null;
  for (const price of prices) {
    directions.push(tickDirection(previous, price));
    previous = price;
  }
  assert.deepEqual(directions, ['tas-flat', 'tas-flat', 'tas-up', 'tas-down', 'tas-flat']);
});

test('where a print hit: at or beyond the ask the buyers, at or beyond the bid the sellers, between them neutral', () => {
  const cases = [
    ['at the ask', 10.02, 10.0, 10.02, 'tas-up'],
    ['through the ask', 10.05, 10.0, 10.02, 'tas-up'],
    ['at the bid', 10.0, 10.0, 10.02, 'tas-down'],
    ['through the bid', 9.97, 10.0, 10.02, 'tas-down'],
    ['inside, near the ask', 10.019, 10.0, 10.02, 'tas-flat'],
    ['inside, near the bid', 10.001, 10.0, 10.02, 'tas-flat'],
    // The sum of two doubles a hair below the ask it equals.
    ['a hair below the ask in doubles', 10.01 + 0.01 - 1e-12, 10.0, 10.02, 'tas-up'],
    ['no touch (the book was not live)', 10.02, null, null, 'tas-flat'],
    ['no bid: below the ask tells nothing', 9.9, null, 10.02, 'tas-flat'],
    ['locked: both at once tell nothing', 10.0, 10.0, 10.0, 'tas-flat'],
  ];
  for (const [name, price, bid, ask, colour] of cases) assert.equal(hitDirection(price, bid, ask), colour, name);
});
