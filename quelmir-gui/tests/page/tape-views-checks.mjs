// The tape's views, checked the same way in Chromium (tape-views.test.mjs) and in WebKitGTK
// (layout-webkit.test.mjs): scripted trades and health reports go in, the keys switch the views,
// and the rows that come out are read back. `open(options)` gives a viewer with evaluate(fn, arg)
// and emit(event, payload), in a browser whose own zone is Europe/Berlin.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { DEFAULT_STATE, depthUpdate, level } from './harness.mjs';
import { numbersOnScreen } from './layout-checks.mjs';

const at = (y, mo, d, h, mi, s = 0, ms = 0) => Date.UTC(y, mo - 1, d, h, mi, s, ms);
const utcText = (ms) => new Date(ms).toISOString().slice(11, 19);

// A print as the native side sends it, at `ms` on the broker's clock (whole seconds) and arriving
// `late` ms after.
function print(ms, price, { size = 100, exchange = 'NSDQ', side = 'buy', late = 17, bid = null, ask = null } = {}) {
  return {
    time: utcText(ms),
    price,
    size,
    exchange,
    unix_time: Math.floor(ms / 1000),
    arrived_ms: Math.floor(ms / 1000) * 1000 + late,
    side,
    side_certain: true,
    delta: 0,
    bid,
    ask,
  };
}

const APPLE = { long_name: 'APPLE INC', industry: 'Technology', category: 'Computers', time_zone: 'US/Eastern' };

function liveViewer(open, viewport = { width: 1100, height: 600 }) {
  return open({ state: { ...DEFAULT_STATE, symbol: 'AAPL', connected: true }, viewport });
}

// The page's key, as the keyboard would send it with the focus outside the fields.
const press = (viewer, key) =>
  viewer.evaluate((k) => {
    document.activeElement.blur();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
  }, key);

const emitAll = (viewer, event, payloads) =>
  viewer.evaluate(
    ([name, list]) => {
      for (const payload of list) window.__fake.emit(name, payload);
    },
    [event, payloads],
  );

// The tape as text: its header's time cell and, per row, its class and cells (with the lines of a
// stacked cell joined by "/"), or "mark: TEXT" for an outage row.
const tape = (viewer) =>
  viewer.evaluate(() => ({
    head: document.getElementById('tas-time-head').textContent,
    rows: [...document.getElementById('tas-body').rows].map((row) =>
      row.className === 'tas-outage'
        ? `mark: ${row.textContent}`
        : [...row.cells].map((c) =>
            c.children.length ? [...c.children].map((s) => s.textContent).join('/') : c.textContent,
          ),
    ),
    titles: [...document.getElementById('tas-body').rows].map((row) => row.title),
    rowClasses: [...document.getElementById('tas-body').rows].map((row) => row.className),
    priceClasses: [...document.getElementById('tas-body').rows].map((row) => row.cells[1]?.className ?? null),
  }));

const toolbarViews = (viewer) =>
  viewer.evaluate(() => ({
    zone: document.getElementById('tape-zone-btn').textContent,
    hit: document.getElementById('tape-hit-checkbox').checked,
    sweeps: document.getElementById('tape-sweeps-checkbox').checked,
  }));

export function tapeViewTests(open) {
  describe('tape views', () => {
    test('t reads the tape in UTC, the exchange zone and the local one, across daylight-saving changes', async () => {
      const viewer = await liveViewer(open);
      // New York moves its clocks on 8 March 2026, Berlin on 29 March.
      await emitAll(viewer, 'trade-update', [
        print(at(2026, 3, 6, 14, 30), 187.1),
        print(at(2026, 3, 9, 13, 30), 187.2),
        print(at(2026, 3, 30, 13, 30), 187.3),
      ]);
      const times = async () => {
        const seen = await tape(viewer);
        return [seen.head, ...seen.rows.map((row) => row[0])];
      };
      assert.deepEqual(await times(), ['Time UTC', '13:30:00', '13:30:00', '14:30:00']);
      // Before the company's details the exchange's zone is not known: its view is UTC, and says so.
      await press(viewer, 't');
      assert.deepEqual(await times(), ['Time UTC', '13:30:00', '13:30:00', '14:30:00']);
      assert.match(await viewer.evaluate(() => document.getElementById('tas-time-head').title), /not known/);
      await viewer.emit('company-info', APPLE);
      assert.deepEqual(await times(), ['Time ET', '09:30:00', '09:30:00', '09:30:00']);
      assert.equal((await toolbarViews(viewer)).zone, 'Exch');
      assert.equal((await tape(viewer)).titles[0], 'Buyer took it\nArrived 09:30:00.017 ET');

      await press(viewer, 't');
      const [head, ...local] = await times();
      assert.match(head, /^Time CES?T$/);
      assert.deepEqual(local, ['15:30:00', '14:30:00', '15:30:00']);
      assert.equal((await toolbarViews(viewer)).zone, 'Local');

      await press(viewer, 't');
      assert.deepEqual(await times(), ['Time UTC', '13:30:00', '13:30:00', '14:30:00']);
      assert.equal((await tape(viewer)).titles[0], 'Buyer took it\nArrived 13:30:00.017 UTC');
    });

    test('prints within one second keep their arrival order, each with its arrival to the millisecond', async () => {
      const viewer = await liveViewer(open);
      const second = at(2026, 3, 9, 13, 30, 5);
      await emitAll(viewer, 'trade-update', [
        print(second, 187.2, { late: 910, side: 'sell' }),
        print(second, 187.1, { late: 911, side: 'sell' }),
        print(second, 187.3, { late: 912 }),
      ]);
      // Newest first.
      assert.deepEqual(
        (await tape(viewer)).titles.map((title) => title.split('\n')[1]),
        ['Arrived 13:30:05.912 UTC', 'Arrived 13:30:05.911 UTC', 'Arrived 13:30:05.910 UTC'],
      );
    });

    test('c colours by where a print hit: at or beyond the ask, inside, at or beyond the bid; the side bar stays', async () => {
      const viewer = await liveViewer(open);
      const touch = { bid: 10.0, ask: 10.02 };
      const s = at(2026, 3, 9, 15, 0);
      // [price, side, colour by the tick, colour by where it hit], oldest first; the last had no
      // live touch.
      const cases = [
        [10.02, 'buy', 'tas-flat', 'tas-up'],
        [10.01, 'sell', 'tas-down', 'tas-flat'],
        [10.0, 'sell', 'tas-down', 'tas-down'],
        [9.99, 'sell', 'tas-down', 'tas-down'],
        [10.03, 'buy', 'tas-up', 'tas-up'],
        [10.019, 'buy', 'tas-down', 'tas-flat'],
        [10.05, 'buy', 'tas-up', 'tas-flat'],
      ];
      await emitAll(
        viewer,
        'trade-update',
        cases.map(([price, side], i) => print(s + i * 1000, price, { side, ...(i < cases.length - 1 ? touch : {}) })),
      );
      const newestFirst = [...cases].reverse();
      const before = await tape(viewer);
      assert.deepEqual(
        before.priceClasses,
        newestFirst.map(([, , tick]) => tick),
      );
      await press(viewer, 'c');
      const after = await tape(viewer);
      assert.deepEqual(
        after.priceClasses,
        newestFirst.map(([, , , hit]) => hit),
      );
      assert.deepEqual(after.rowClasses, before.rowClasses);
      assert.deepEqual(
        after.rowClasses,
        newestFirst.map(([, side]) => `tas-${side}`),
      );
      assert.match(after.titles[0], /no live touch/);
      assert.equal((await toolbarViews(viewer)).hit, true);
      await press(viewer, 'c');
      assert.deepEqual((await tape(viewer)).priceClasses, before.priceClasses);
    });

    test("r merges a sweep's six prints into one row; a print of the other side stays its own", async () => {
      const viewer = await liveViewer(open);
      const quiet = at(2026, 3, 9, 14, 0);
      const sweep = at(2026, 3, 9, 14, 1);
      // A quiet tape of 100-share prints, one a second, sets the median the sweep stands out against.
      const before = Array.from({ length: 20 }, (_, i) => print(quiet + i * 1000, 187.0, { side: 'sell' }));
      const legs = [
        [187.1, 500, 'NSDQ', 3],
        [187.1, 500, 'ARCA', 4],
        [187.11, 600, 'NSDQ', 4],
        [187.12, 600, 'EDGX', 6],
        [187.12, 600, 'BATS', 9],
        [187.14, 700, 'IEX', 12],
      ].map(([price, size, exchange, late]) => print(sweep, price, { size, exchange, late }));
      const seller = print(sweep, 187.13, { size: 300, side: 'sell', late: 13, exchange: 'MEMX' });
      await emitAll(viewer, 'trade-update', [...before, ...legs, seller]);
      assert.equal((await tape(viewer)).rows.length, 27);

      await press(viewer, 'r');
      const merged = await tape(viewer);
      assert.equal(merged.rows.length, 22);
      assert.deepEqual(merged.rows.slice(0, 3), [
        ['14:01:00', '187.1300', '300', 'MEMX'],
        ['14:01:00', '187.1000/187.1400', '3500', '\u00d76'],
        ['14:00:19', '187.0000', '100', 'NSDQ'],
      ]);
      // The large-print rule weighs the row as one print: 3,500 is 35 times the median.
      assert.deepEqual(merged.rowClasses.slice(0, 2), ['tas-sell', 'tas-large tas-buy tas-sweep']);
      assert.match(
        merged.titles[1],
        /^Buyer took it\n6 prints of one sweep, arrived 14:01:00\.003 to 14:01:00\.012 UTC:\n500 @ 187\.1000 NSDQ\n/,
      );
      assert.equal((await toolbarViews(viewer)).sweeps, true);

      // The minimum size is the merged row's: the sweep shows, none of its prints alone would.
      await viewer.evaluate(() => {
        const field = document.getElementById('min-size-input');
        field.value = '1000';
        field.dispatchEvent(new Event('input'));
      });
      assert.deepEqual((await tape(viewer)).rows, [['14:01:00', '187.1000/187.1400', '3500', '\u00d76']]);
      await press(viewer, 'r');
      assert.deepEqual((await tape(viewer)).rows, []);
    });

    test('a print of a sweep arriving after the row is drawn joins it in place', async () => {
      const viewer = await liveViewer(open);
      await press(viewer, 'r');
      const s = at(2026, 3, 9, 14, 2);
      await viewer.emit('trade-update', print(s, 50.0, { side: 'sell', exchange: 'ARCA', late: 40 }));
      await viewer.emit('trade-update', print(s, 49.99, { side: 'sell', exchange: 'ARCA', late: 41 }));
      await viewer.emit('trade-update', print(s, 49.98, { side: 'sell', exchange: 'ARCA', late: 43 }));
      // 8 ms after the last: a new row.
      await viewer.emit('trade-update', print(s, 49.97, { side: 'sell', exchange: 'ARCA', late: 51 }));
      assert.deepEqual((await tape(viewer)).rows, [
        ['14:02:00', '49.9700', '100', 'ARCA'],
        ['14:02:00', '50.0000/49.9800', '300', '\u00d73/ARCA'],
      ]);
    });

    test('at 700 x 300 a sweep of twelve prints at a four-digit price shows every number whole', async () => {
      const viewer = await liveViewer(open, { width: 700, height: 300 });
      await viewer.emit('depth-update', depthUpdate([level(1234.55, ['ARCA', 100])], [level(1234.56, ['NSDQ', 100])]));
      await press(viewer, 'r');
      const s = at(2026, 3, 9, 14, 3);
      await emitAll(
        viewer,
        'trade-update',
        Array.from({ length: 12 }, (_, i) =>
          print(s, 1234.56 + i / 100, { size: 100000, exchange: i % 2 ? 'DRCTEDGE' : 'ARCA', late: i }),
        ),
      );
      assert.deepEqual((await tape(viewer)).rows, [['14:03:00', '1234.5600/1234.6700', '1200000', '\u00d712']]);
      assert.deepEqual((await viewer.evaluate(numbersOnScreen)).cut, []);
      const countCut = await viewer.evaluate(() => {
        const td = document.querySelector('#tas-body tr td:last-child');
        return td.scrollWidth > td.clientWidth;
      });
      assert.equal(countCut, false);
    });

    test("a sweep's long venue ends within its cell under the count, and counts as no number", async () => {
      const viewer = await liveViewer(open, { width: 700, height: 300 });
      await viewer.emit('depth-update', depthUpdate([level(190.5, ['ARCA', 100])], [level(190.51, ['NSDQ', 100])]));
      await press(viewer, 'r');
      const s = at(2026, 3, 9, 14, 4);
      await emitAll(
        viewer,
        'trade-update',
        [0, 1, 2].map((i) => print(s, 190.51 + i / 100, { exchange: 'DRCTEDGE', late: i })),
      );
      const venue = await viewer.evaluate(() => {
        const td = document.querySelector('#tas-body tr.tas-sweep td:last-child');
        const [count, name] = td.querySelectorAll('span');
        return {
          count: count.textContent,
          name: name.textContent,
          inside: name.getBoundingClientRect().right <= td.getBoundingClientRect().right + 0.5,
        };
      });
      assert.deepEqual(venue, { count: '\u00d73', name: 'DRCTEDGE', inside: true });
      assert.deepEqual((await viewer.evaluate(numbersOnScreen)).cut, []);
    });

    test('an outage between two prints marks the tape, in every view', async () => {
      const viewer = await liveViewer(open);
      const s = at(2026, 3, 9, 14, 2, 30);
      await viewer.emit('trade-update', print(s, 187.1));
      await viewer.emit('feed-health', {
        state: 'stale',
        reason: 'no data from the gateway',
        attempt: null,
        retry_in_s: null,
      });
      await viewer.emit('feed-health', { state: 'live', reason: null, attempt: null, retry_in_s: null });
      await viewer.emit('trade-update', print(s + 22000, 187.2));
      const seen = await tape(viewer);
      assert.equal(seen.rows.length, 3);
      assert.deepEqual(seen.rows[0], ['14:02:52', '187.2000', '100', 'NSDQ']);
      assert.match(seen.rows[1], /^mark: link lost \d\d:\d\d:\d\d\u2013\d\d:\d\d:\d\d$/);
      assert.equal(seen.titles[1], 'The feed was not live: no data from the gateway');
      assert.deepEqual(seen.rows[2], ['14:02:30', '187.1000', '100', 'NSDQ']);
      await press(viewer, 'r');
      await press(viewer, 'c');
      assert.deepEqual((await tape(viewer)).rows, seen.rows);
      // The mark is as thin as a line of its small text, thinner than a print's row.
      const heights = await viewer.evaluate(() =>
        [...document.getElementById('tas-body').rows].map((row) => row.getBoundingClientRect().height),
      );
      assert.ok(heights[1] < heights[0] * 0.8, `mark ${heights[1]}px high, a print ${heights[0]}px`);
    });
  });
}
