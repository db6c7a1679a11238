// Drawing the native side's snapshots and trades: book rows, top of book, footer and the tape.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { deepBook, depthUpdate, level, trade } from './harness.mjs';
import { pageFixture } from './fixture.mjs';

const fixture = pageFixture();

const SEP = '\u2502';

// A book row as [cell texts] with the cell classes checked once per row shape.
const texts = (rows) => rows.map((row) => row.cells.map((c) => c.text));
const CELL_CLASSES = ['bid-size', '', 'bid-price', '', 'ask-price', '', 'ask-size'];

async function renderedBook(viewer, update) {
  await viewer.emit('depth-update', update);
  const rows = await viewer.rows('#book-body');
  for (const row of rows)
    assert.deepEqual(
      row.cells.map((c) => c.className),
      CELL_CLASSES,
    );
  return rows;
}

describe('book rows', () => {
  test('a bid level of three pairs beside an ask level of one takes three rows, prices on the first', async () => {
    const viewer = await fixture.open();
    const rows = await renderedBook(
      viewer,
      depthUpdate([level(10.5, ['NSDQ', 300], ['ARCA', 200], ['EDGX', 100])], [level(10.52, ['IEX', 400])]),
    );
    assert.deepEqual(texts(rows), [
      ['300', 'NSDQ', '10.5000', SEP, '10.5200', 'IEX', '400'],
      ['200', 'ARCA', '', SEP, '', '', ''],
      ['100', 'EDGX', '', SEP, '', '', ''],
    ]);
  });

  test('more ask levels than bid levels leave the extra bid cells empty', async () => {
    const viewer = await fixture.open();
    const rows = await renderedBook(
      viewer,
      depthUpdate([level(9.99, ['ARCA', 100])], [level(10.01, ['NSDQ', 100]), level(10.02, ['BATS', 50], ['IEX', 25])]),
    );
    assert.deepEqual(texts(rows), [
      ['100', 'ARCA', '9.9900', SEP, '10.0100', 'NSDQ', '100'],
      ['', '', '', SEP, '10.0200', 'BATS', '50'],
      ['', '', '', SEP, '', 'IEX', '25'],
    ]);
  });

  test('a missing side, an empty name and an empty exchanges list', async () => {
    const viewer = await fixture.open();
    const rows = await renderedBook(viewer, depthUpdate([level(5, ['', 100], ['MM1', 50]), level(4.99)], []));
    assert.deepEqual(texts(rows), [
      ['100', 'L1', '5.0000', SEP, '', '', ''],
      ['50', 'MM1', '', SEP, '', '', ''],
      ['', '', '4.9900', SEP, '', '', ''],
    ]);
  });

  test('every row of a level carries its shading: even levels level-even, odd levels level-odd', async () => {
    const viewer = await fixture.open();
    const rows = await renderedBook(
      viewer,
      depthUpdate(
        [level(3, ['A', 1], ['B', 1]), level(2, ['A', 1]), level(1, ['A', 1], ['B', 1], ['C', 1])],
        [level(4, ['A', 1])],
      ),
    );
    assert.deepEqual(
      rows.map((r) => r.className),
      ['level-even', 'level-even', 'level-odd', 'level-even', 'level-even', 'level-even'],
    );
  });

  test('an empty snapshot clears the book', async () => {
    const viewer = await fixture.open();
    await renderedBook(viewer, deepBook(5, 2));
    assert.deepEqual(await renderedBook(viewer, depthUpdate([], [])), []);
    assert.deepEqual(await viewer.text('#tob-bid'), '--');
  });

  // Runs in the page: emits each snapshot and reads the book back before anything else can run, so
  // what it reads is what the next frame shows.
  function bookAfterEach(snapshots) {
    const body = document.getElementById('book-body');
    const records = [];
    const observer = new MutationObserver((list) => records.push(...list));
    observer.observe(body, { childList: true, subtree: true, characterData: true, attributes: true });
    const seen = [];
    for (const snapshot of snapshots) {
      window.__fake.emit('depth-update', snapshot);
      const changes = observer.takeRecords().length;
      seen.push({ rows: [...body.rows].map((row) => [...row.cells].map((c) => c.textContent)), changes });
    }
    observer.disconnect();
    return seen;
  }

  const bidsOnly = (prices, size = 1) => ({
    bids: prices.map((price) => ({ price, total_size: size, exchanges: [['A', size]] })),
    asks: [],
    spread: null,
    best_bid: prices[0] ?? null,
    best_ask: null,
    update_count: 1,
  });

  test('each snapshot is the whole book by the time the page can draw again: no stale row, no mix', async () => {
    const viewer = await fixture.open();
    await viewer.emit('depth-update', deepBook(10, 3));
    const prices = (depth, top) => Array.from({ length: depth }, (_, i) => top - i / 100);
    const snapshots = [bidsOnly(prices(12, 10)), bidsOnly(prices(3, 9)), bidsOnly(prices(12, 8)), bidsOnly([])];
    const seen = await viewer.page.evaluate(bookAfterEach, snapshots);
    const expected = (snapshot) => snapshot.bids.map((bid) => ['1', 'A', bid.price.toFixed(4), SEP, '', '', '']);
    assert.deepEqual(
      seen.map((s) => s.rows),
      snapshots.map(expected),
    );
  });

  test('only what changed is written: a repeated snapshot writes nothing, one new size one cell', async () => {
    const viewer = await fixture.open();
    const book = deepBook(10, 3);
    await viewer.emit('depth-update', book);
    const moved = structuredClone(book);
    moved.bids[4].exchanges[1][1] = 777;
    const seen = await viewer.page.evaluate(bookAfterEach, [book, moved]);
    assert.deepEqual(
      seen.map((s) => s.changes),
      [0, 1],
    );
    assert.equal(seen[1].rows[13][0], '777');
  });

  test('depth 50 with three exchanges a level on both sides draws 150 rows', async () => {
    const viewer = await fixture.open();
    const rows = await renderedBook(viewer, deepBook(50, 3));
    assert.equal(rows.length, 150);
    assert.equal(rows.filter((r) => r.cells[2].text !== '').length, 50);
  });
});

describe('top of book, footer and number formats', () => {
  // [payload fields, tob-bid, tob-spread, tob-ask, footer spread, footer count]
  const cases = [
    [
      { best_bid: null, best_ask: 10.02, spread: null, update_count: 0 },
      '--',
      '--',
      '10.0200',
      'Spread: --',
      'Updates: 0',
    ],
    [
      { best_bid: 10.01, best_ask: 10.02, spread: 0.01, update_count: 7 },
      '10.0100',
      '0.0100',
      '10.0200',
      'Spread: $0.0100',
      'Updates: 7',
    ],
    [
      { best_bid: 10.03, best_ask: 10.01, spread: -0.02, update_count: 8 },
      '10.0300',
      '-0.0200',
      '10.0100',
      'Spread: $-0.0200',
      'Updates: 8',
    ],
    [
      { best_bid: 1.23456, best_ask: 1.23454, spread: 0, update_count: 123456789 },
      '1.2346',
      '0.0000',
      '1.2345',
      'Spread: $0.0000',
      'Updates: 123456789',
    ],
    [
      { best_bid: 1234567.5, best_ask: null, spread: null, update_count: 1 },
      '1234567.5000',
      '--',
      '--',
      'Spread: --',
      'Updates: 1',
    ],
    [{ best_bid: null, best_ask: null, spread: null, update_count: 2 }, '--', '--', '--', 'Spread: --', 'Updates: 2'],
  ];
  for (const [fields, bid, spread, ask, footerSpread, footerCount] of cases) {
    test(JSON.stringify(fields), async () => {
      const viewer = await fixture.open();
      await viewer.emit('depth-update', { bids: [], asks: [], ...fields });
      const shown = await viewer.page.evaluate(() =>
        ['tob-bid', 'tob-spread', 'tob-ask', 'spread-display', 'update-count'].map(
          (id) => document.getElementById(id).textContent,
        ),
      );
      assert.deepEqual(shown, [bid, spread, ask, footerSpread, footerCount]);
    });
  }

  test('sizes show as plain decimal text', async () => {
    const viewer = await fixture.open();
    const rows = await renderedBook(viewer, depthUpdate([level(1, ['A', 1000000], ['B', 0])], [level(2, ['C', 7])]));
    assert.deepEqual(
      rows.map((r) => [r.cells[0].text, r.cells[6].text]),
      [
        ['1000000', '7'],
        ['0', ''],
      ],
    );
  });
});

describe('time and sales', () => {
  test('rows go on top, coloured by the move from the previous trade', async () => {
    const viewer = await fixture.open();
    const prices = [10, 10.01, 10.01, 9.99, 9.99, 10];
    for (const [i, price] of prices.entries()) {
      await viewer.emit(
        'trade-update',
        trade(price, { time: `14:30:0${i}`, size: 100 + i, exchange: i === 2 ? '' : 'ARCA' }),
      );
    }
    const rows = await viewer.rows('#tas-body');
    assert.deepEqual(
      rows.map((r) => r.cells.map((c) => [c.text, c.className])),
      [
        [
          ['14:30:05', ''],
          ['10.0000', 'tas-up'],
          ['105', 'tas-up'],
          ['ARCA', ''],
        ],
        [
          ['14:30:04', ''],
          ['9.9900', 'tas-flat'],
          ['104', 'tas-flat'],
          ['ARCA', ''],
        ],
        [
          ['14:30:03', ''],
          ['9.9900', 'tas-down'],
          ['103', 'tas-down'],
          ['ARCA', ''],
        ],
        [
          ['14:30:02', ''],
          ['10.0100', 'tas-flat'],
          ['102', 'tas-flat'],
          ['', ''],
        ],
        [
          ['14:30:01', ''],
          ['10.0100', 'tas-up'],
          ['101', 'tas-up'],
          ['ARCA', ''],
        ],
        [
          ['14:30:00', ''],
          ['10.0000', 'tas-flat'],
          ['100', 'tas-flat'],
          ['ARCA', ''],
        ],
      ],
    );
  });

  test('a trade without an exchange leaves the cell empty', async () => {
    const viewer = await fixture.open();
    await viewer.emit('trade-update', { time: '09:30:00', price: 1, size: 1, exchange: null });
    assert.equal((await viewer.rows('#tas-body'))[0].cells[3].text, '');
  });

  test('the tape holds the newest 200 trades: the 201st removes the oldest row', async () => {
    const viewer = await fixture.open();
    const kept = await viewer.page.evaluate(() => {
      const counts = [];
      for (let i = 1; i <= 205; i++) {
        window.__fake.emit('trade-update', { time: `t${i}`, price: i, size: i, exchange: 'X' });
        if (i >= 199) counts.push(document.getElementById('tas-body').rows.length);
      }
      const rows = document.getElementById('tas-body').rows;
      return { counts, first: rows[0].cells[0].textContent, last: rows[rows.length - 1].cells[0].textContent };
    });
    assert.deepEqual(kept, { counts: [199, 200, 200, 200, 200, 200, 200], first: 't205', last: 't6' });
  });
});

// The browser under test keeps its page visible; these tests hide it the way a minimised window
// does, as far as the page can tell: `document.hidden` and a visibilitychange event.
describe('while the window is hidden', () => {
  // Runs in the page: snapshots of several depths, then 205 trades moving up, down and flat with
  // one large print among them, so that the tape overflows, and two quotes, the newer delayed and
  // halted.
  function feed() {
    const quote = { last: 10.01, change: 0.01, change_pct: 0.1, volume: 20500, vwap: 10.01, high: 10.02, low: 10 };
    window.__fake.emit('quote-update', { ...quote, halt: 'none', data_type: 'live', reason: null });
    window.__fake.emit('quote-update', { ...quote, volume: 20600, halt: 'halted', data_type: 'delayed', reason: null });
    for (const depth of [12, 3, 5]) {
      const bids = Array.from({ length: depth }, (_, i) => ({
        price: 10 - i / 100,
        total_size: 1,
        exchanges: [['A', 1]],
      }));
      const asks = [
        {
          price: 10.02,
          total_size: depth,
          exchanges: [
            ['B', depth],
            ['C', 1],
          ],
        },
      ];
      window.__fake.emit('depth-update', {
        bids,
        asks,
        spread: 0.02,
        best_bid: 10,
        best_ask: 10.02,
        update_count: depth,
        max_level_size: depth,
      });
    }
    for (let i = 1; i <= 205; i++) {
      window.__fake.emit('trade-update', {
        time: `t${i}`,
        price: 10 + (i % 3) / 100,
        size: i === 190 ? 50000 : 100,
        exchange: 'X',
      });
    }
  }

  const setHidden = (viewer, hidden) =>
    viewer.page.evaluate((value) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => value });
      Object.defineProperty(document, 'visibilityState', {
        configurable: true,
        get: () => (value ? 'hidden' : 'visible'),
      });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);

  const shown = (viewer) =>
    viewer.page.evaluate(() =>
      ['quote-line', 'halt-banner', 'main-content', 'footer'].map((id) => document.getElementById(id).outerHTML),
    );

  // Starts recording every change to the elements the feed draws into (the tape's speed readout
  // keeps counting while hidden); `changesSoFar` names the element of each change.
  const watchDrawing = (viewer) =>
    viewer.page.evaluate(() => {
      const observer = new MutationObserver(() => {});
      for (const id of ['quote-line', 'halt-banner', 'book-body', 'tob-row', 'tas-body', 'footer']) {
        observer.observe(document.getElementById(id), {
          childList: true,
          subtree: true,
          characterData: true,
          attributes: true,
        });
      }
      window.__drawing = observer;
    });
  const changesSoFar = (viewer) =>
    viewer.page.evaluate(() =>
      window.__drawing.takeRecords().map((r) => r.target.id || r.target.parentElement?.id || r.type),
    );

  test('nothing is drawn; on return the window shows exactly what a visible one would have drawn', async () => {
    const visible = await fixture.open();
    await visible.page.evaluate(feed);
    const expected = await shown(visible);

    const viewer = await fixture.open();
    await setHidden(viewer, true);
    await watchDrawing(viewer);
    await viewer.page.evaluate(feed);
    assert.deepEqual(await changesSoFar(viewer), [], 'drawn while hidden');

    const drawnInTheEvent = await viewer.page.evaluate(() => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => false });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' });
      document.dispatchEvent(new Event('visibilitychange'));
      // Read within the event's task, before the window's first frame back.
      return ['quote-line', 'halt-banner', 'main-content', 'footer'].map((id) => document.getElementById(id).outerHTML);
    });
    assert.deepEqual(
      drawnInTheEvent,
      expected,
      'the newest snapshot and quote and the held trades are drawn before the first frame',
    );
    assert.deepEqual(await shown(viewer), expected);
  });

  test('a trade filter set while hidden applies to the trades held back', async () => {
    const viewer = await fixture.open();
    await setHidden(viewer, true);
    for (const [i, size] of [50, 500, 80, 900].entries()) {
      await viewer.emit('trade-update', trade(10 + i / 100, { time: `t${i}`, size }));
    }
    await viewer.page.evaluate(() => {
      const field = document.getElementById('min-size-input');
      field.value = '100';
      field.dispatchEvent(new Event('input'));
    });
    await setHidden(viewer, false);
    const rows = await viewer.rows('#tas-body');
    assert.deepEqual(
      rows.map((r) => [r.cells[0].text, r.cells[2].text, r.className]),
      [
        ['t3', '900', 'tas-large'],
        ['t1', '500', 'tas-large'],
      ],
    );
  });
});
