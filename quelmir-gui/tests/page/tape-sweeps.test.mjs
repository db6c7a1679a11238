// The reconstructed tape's rule and the tape's outage marks: pure, under node alone.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { continuesSweep, sweepRow } from '../../src/tape-sweeps.js';
import { initialTapeLink, stepTapeLink } from '../../src/tape-outages.js';

const SECOND = 1772890200;
const print = (side, price, arrivedMs, { size = 100, unixTime = SECOND, exchange = 'NSDQ' } = {}) => ({
  side,
  price,
  arrivedMs,
  size,
  unixTime,
  exchange,
});

test('a print carries on a sweep only on its side, in its second, right after, at or beyond its price', () => {
  const last = print('buy', 10.02, 5000);
  const cases = [
    ['same price, at once', print('buy', 10.02, 5000), true],
    ['higher, 5 ms later', print('buy', 10.03, 5005), true],
    ['6 ms later', print('buy', 10.03, 5006), false],
    ['back below the last price', print('buy', 10.01, 5001), false],
    ['the other side', print('sell', 10.02, 5001), false],
    ['the next second', print('buy', 10.03, 5001, { unixTime: SECOND + 1 }), false],
    ['no side', print(null, 10.03, 5001), false],
    ['arrived before it', print('buy', 10.03, 4999), false],
    ['no arrival time', print('buy', 10.03, null), false],
  ];
  for (const [name, next, joins] of cases) assert.equal(continuesSweep(last, next), joins, name);
  // Sellers sweep downwards.
  assert.equal(continuesSweep(print('sell', 10.0, 5000), print('sell', 9.99, 5002)), true);
  assert.equal(continuesSweep(print('sell', 10.0, 5000), print('sell', 10.01, 5002)), false);
  assert.equal(continuesSweep(print(null, 10.0, 5000), print(null, 10.0, 5000)), false);
});

test("a sweep's row: total size, number of prints, where it started and where it reached", () => {
  const prints = [
    print('sell', 10.0, 1, { size: 500 }),
    print('sell', 9.99, 2, { size: 1000, exchange: 'ARCA' }),
    print('sell', 9.98, 3, { size: 2000 }),
  ];
  assert.deepEqual(sweepRow(prints), { size: 3500, count: 3, from: 10.0, to: 9.98, exchange: null });
  assert.equal(sweepRow([prints[0], prints[2]]).exchange, 'NSDQ');
});

test('an outage between two prints is marked from when the feed stopped being live to when it was again', () => {
  const health = (state, at, reason = null) => ({ type: 'health', state, at, reason });
  let link = initialTapeLink;
  const steps = [];
  for (const event of [
    health('stale', 100),
    { type: 'print' },
    health('live', 150),
    health('stale', 200, 'no data from the gateway'),
    health('reconnecting', 250),
    { type: 'print' },
    health('live', 300),
    health('live', 400),
  ]) {
    const step = stepTapeLink(link, event);
    link = step.link;
    steps.push({ opened: step.opened ?? null, closed: step.closed ?? null });
  }
  const mark = { from: 200, to: null, reason: 'no data from the gateway' };
  assert.deepEqual(steps, [
    // Nothing printed yet: nothing to stand between.
    { opened: null, closed: null },
    { opened: null, closed: null },
    { opened: null, closed: null },
    { opened: mark, closed: null },
    // Still the same outage, however its cause moves on.
    { opened: null, closed: null },
    { opened: null, closed: null },
    { opened: null, closed: { ...mark, to: 300 } },
    { opened: null, closed: null },
  ]);
});
