// What a depth trader reads at a glance: level bars, the side readout, the level panel, the
// imbalance, a locked or crossed top, the filtered tape with its large prints and speed, and the keys;
// and the README's screenshot of them.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { DEFAULT_STATE, depthUpdate, level, liveQuote, trade } from './harness.mjs';
import { pageFixture } from './fixture.mjs';

const fixture = pageFixture();

// Levels as the native side sends them: each with its reach from the touch.
function withReach(levels) {
  let cumulative = 0;
  let notional = 0;
  return levels.map((l) => {
    cumulative += l.total_size;
    notional += l.total_size * l.price;
    return { ...l, cumulative_size: cumulative, sweep_price: notional / cumulative };
  });
}

function glanceUpdate(bids, asks, extra = {}) {
  const withBids = withReach(bids);
  const withAsks = withReach(asks);
  const total = (side) => side.reduce((sum, l) => sum + l.total_size, 0);
  return depthUpdate(withBids, withAsks, {
    bid_total: total(withBids),
    ask_total: total(withAsks),
    max_level_size: Math.max(0, ...[...withBids, ...withAsks].map((l) => l.total_size)),
    imbalance: null,
    cross: null,
    ...extra,
  });
}

// Levels of one pair each, the given sizes, stepping away from the touch.
const ladder = (touch, step, sizes) =>
  sizes.map((size, i) => level(Math.round((touch + step * i) * 100) / 100, ['NSDQ', size]));

const focusedId = (viewer) => viewer.page.evaluate(() => document.activeElement.id);
const blurAll = (viewer) => viewer.page.evaluate(() => document.activeElement.blur());

describe('level bars', () => {
  // The bar of each row's bid and ask size cell: its width as a share of the cell and the edge it
  // grows from.
  const bars = (viewer) =>
    viewer.page.evaluate(() =>
      [...document.querySelectorAll('#book-body tr')].map((tr) =>
        [tr.cells[0], tr.cells[6]].map((td) => {
          const style = getComputedStyle(td);
          return {
            width: parseFloat(style.backgroundSize),
            from: style.backgroundPositionX,
            colour: style.backgroundImage.match(/rgba\([^)]*\)/)?.[0],
            text: td.textContent,
          };
        }),
      ),
    );

  test('each level is drawn against the largest level on screen, bids from the centre leftwards, asks rightwards', async () => {
    const viewer = await fixture.open();
    // The largest level is on the ask side; the bid side must scale to it, not to its own largest.
    await viewer.emit(
      'depth-update',
      glanceUpdate(ladder(10, -0.01, [300, 150, 600]), ladder(10.01, 0.01, [1200, 40])),
    );
    const seen = await bars(viewer);
    const expected = [
      [25, 100],
      [12.5, 200 / 60],
      [50, 0],
    ];
    assert.equal(seen.length, expected.length);
    seen.forEach(([bid, ask], i) => {
      assert.ok(Math.abs(bid.width - expected[i][0]) < 0.01, `bid level ${i}: ${bid.width}%`);
      assert.ok(Math.abs(ask.width - expected[i][1]) < 0.01, `ask level ${i}: ${ask.width}%`);
      assert.deepEqual(
        [bid.from, bid.colour],
        ['100%', 'rgba(0, 200, 80, 0.18)'],
        'bid bars stand on the edge towards the prices',
      );
      if (expected[i][1] > 0) {
        assert.deepEqual(
          [ask.from, ask.colour],
          ['0%', 'rgba(220, 50, 50, 0.18)'],
          'ask bars stand on the edge towards the prices',
        );
      }
    });
    assert.deepEqual(
      seen.map((row) => row.map((b) => b.text)),
      [
        ['300', '1200'],
        ['150', '40'],
        ['600', ''],
      ],
      'the sizes stay as they were',
    );
  });

  test('a level of several rows carries its bar on its first row only', async () => {
    const viewer = await fixture.open();
    await viewer.emit(
      'depth-update',
      glanceUpdate([level(10, ['NSDQ', 300], ['ARCA', 100]), level(9.99, ['EDGX', 200])], [level(10.01, ['IEX', 400])]),
    );
    const widths = (await bars(viewer)).map((row) => row.map((b) => b.width));
    assert.deepEqual(widths, [
      [100, 100],
      [0, 0],
      [50, 0],
    ]);
  });

  test('no largest level (an empty screen or an older payload) draws no bars', async () => {
    const viewer = await fixture.open();
    await viewer.emit(
      'depth-update',
      glanceUpdate(ladder(10, -0.01, [300]), ladder(10.01, 0.01, [100]), { max_level_size: 0 }),
    );
    assert.deepEqual(
      (await bars(viewer)).map((row) => row.map((b) => b.width)),
      [[0, 0]],
    );
    await viewer.emit('depth-update', depthUpdate([level(10, ['NSDQ', 300])], []));
    assert.deepEqual(
      (await bars(viewer)).map((row) => row.map((b) => b.width)),
      [[0, 0]],
    );
  });
});

describe('cost of a snapshot', () => {
  test('a snapshot equal to the one on screen changes nothing outside the book rows, an open panel included', async () => {
    const viewer = await fixture.open();
    const update = glanceUpdate(ladder(10, -0.01, [100, 300]), ladder(10.01, 0.01, [50]), {
      imbalance: 0.2,
      cross: 'locked',
    });
    await viewer.emit('depth-update', update);
    await viewer.page.hover('#book-body tr:nth-child(2) td:nth-child(1)');
    const changed = await viewer.page.evaluate((payload) => {
      const records = [];
      const observer = new MutationObserver((list) => records.push(...list));
      observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
      window.__fake.emit('depth-update', payload);
      records.push(...observer.takeRecords());
      observer.disconnect();
      const bookBody = document.getElementById('book-body');
      return records
        .filter((r) => r.target !== bookBody && !bookBody.contains(r.target))
        .map((r) => `${r.type} ${r.target.id || r.target.parentElement?.id}`);
    }, update);
    assert.deepEqual(changed, []);
  });

  // WebKitGTK keeps memory for every new value of a custom property set on an element: bars and
  // the imbalance written that way grew the web process by megabytes a second at depth 50.
  test('the styles a snapshot writes are ordinary properties, never custom ones', async () => {
    const viewer = await fixture.open();
    for (const [i, sizes] of [
      [100, 300, 50],
      [700, 20],
      [5, 5, 5, 900],
    ].entries()) {
      await viewer.emit(
        'depth-update',
        glanceUpdate(ladder(10, -0.01, sizes), ladder(10.01, 0.01, [60, 80]), { imbalance: i / 4 - 0.3 }),
      );
    }
    const inline = await viewer.page.evaluate(() =>
      [...document.querySelectorAll('[style]')].flatMap((element) => [...element.style]),
    );
    assert.ok(inline.length > 0, 'the snapshots drew bars and the imbalance');
    assert.deepEqual(
      inline.filter((name) => name.startsWith('--')),
      [],
    );
  });
});

describe('side readout', () => {
  // [bid level sizes, ask level sizes, readout]
  const cases = [
    [
      [4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4100, 4100],
      [3500, 3500, 3500, 3500, 3500, 3500, 3500, 3500, 3700],
      'Bid 12 lvls: 48,200 sh \u00b7 Ask 9 lvls: 31,700 sh',
    ],
    [[1234567], [5], 'Bid 1 lvls: 1,234,567 sh \u00b7 Ask 1 lvls: 5 sh'],
    [[], [], 'Bid 0 lvls: 0 sh \u00b7 Ask 0 lvls: 0 sh'],
  ];
  test('levels and total size per side, with thousands separators, follow each snapshot', async () => {
    const viewer = await fixture.open();
    assert.equal(await viewer.text('#depth-readout'), '', 'nothing is claimed before the first snapshot');
    for (const [bids, asks, expected] of cases) {
      await viewer.emit('depth-update', glanceUpdate(ladder(10, -0.01, bids), ladder(10.01, 0.01, asks)));
      assert.equal(await viewer.text('#depth-readout'), expected);
    }
  });
});

describe('level panel', () => {
  const panel = (viewer) =>
    viewer.page.evaluate(() => {
      const el = document.getElementById('level-panel');
      return {
        shown: !el.hidden && getComputedStyle(el).display !== 'none',
        lines: [...el.children].filter((line) => !line.hidden).map((line) => line.textContent),
      };
    });
  const cellOf = (row, column) => `#book-body tr:nth-child(${row}) td:nth-child(${column})`;

  test('the level under the pointer shows its cumulative size and sweep price, side by side of the row', async () => {
    const viewer = await fixture.open();
    const bids = [level(10, ['NSDQ', 300], ['ARCA', 100]), level(9.98, ['EDGX', 1600]), level(9.97, ['IEX', 100])];
    const asks = [level(10.01, ['IEX', 2000]), level(10.03, ['BATS', 500])];
    await viewer.emit('depth-update', glanceUpdate(bids, asks));
    assert.equal((await panel(viewer)).shown, false);

    // [row, column, panel lines or null when the panel is closed]. Level 1 of the bids starts on
    // row 3, as level 0 takes two rows.
    const cases = [
      [3, 1, ['Bid 9.9800 \u00b7 level 2', 'Cumulative: 2,000 sh', 'Sweep: 9.9840']],
      [2, 2, ['Bid 10.0000 \u00b7 level 1', 'Cumulative: 400 sh', 'Sweep: 10.0000']],
      [3, 5, ['Ask 10.0300 \u00b7 level 2', 'Cumulative: 2,500 sh', 'Sweep: 10.0140']],
      [2, 7, ['Ask 10.0100 \u00b7 level 1', 'Cumulative: 2,000 sh', 'Sweep: 10.0100']],
      [1, 4, null],
      [4, 6, null],
    ];
    for (const [row, column, lines] of cases) {
      await viewer.page.hover(cellOf(row, column));
      const seen = await panel(viewer);
      assert.equal(seen.shown, lines !== null, `row ${row} column ${column}`);
      if (lines) assert.deepEqual(seen.lines.slice(0, 3), lines);
    }
    assert.equal(await viewer.page.locator('#book-table [title]').count(), 0, 'no title tooltips');
  });

  test('the open panel follows new snapshots, closes when its level goes and when the pointer leaves', async () => {
    const viewer = await fixture.open();
    await viewer.emit('depth-update', glanceUpdate(ladder(10, -0.01, [100, 300]), ladder(10.01, 0.01, [50])));
    await viewer.page.hover(cellOf(2, 3));
    assert.deepEqual((await panel(viewer)).lines.slice(0, 3), [
      'Bid 9.9900 \u00b7 level 2',
      'Cumulative: 400 sh',
      'Sweep: 9.9925',
    ]);

    const next = glanceUpdate(ladder(10, -0.01, [100, 700]), ladder(10.01, 0.01, [50]));
    next.bids[1].sweep_price = null;
    await viewer.emit('depth-update', next);
    assert.deepEqual((await panel(viewer)).lines.slice(0, 3), [
      'Bid 9.9900 \u00b7 level 2',
      'Cumulative: 800 sh',
      'Sweep: --',
    ]);

    await viewer.emit('depth-update', glanceUpdate(ladder(10, -0.01, [100]), ladder(10.01, 0.01, [50])));
    assert.equal((await panel(viewer)).shown, false, 'a level gone from the screen is not described');

    await viewer.emit('depth-update', glanceUpdate(ladder(10, -0.01, [100, 300]), ladder(10.01, 0.01, [50])));
    await viewer.page.hover(cellOf(1, 1));
    assert.equal((await panel(viewer)).shown, true);
    await viewer.page.hover('#tas-panel');
    assert.equal((await panel(viewer)).shown, false);
  });
});

describe('order flow at each level', () => {
  // A level with what traded there and how it moved, as the native side ends each level.
  const flowing = (l, traded, bought, added, pulled) => ({ ...l, traded, bought, added, pulled });
  const panelLines = (viewer) =>
    viewer.page.evaluate(() =>
      [...document.getElementById('level-panel').children]
        .filter((line) => !line.hidden)
        .map((line) => line.textContent),
    );
  // Each level's first row: the traded line's two lengths under its price, and its mark.
  const priceCells = (viewer) =>
    viewer.page.evaluate(() =>
      [...document.querySelectorAll('#book-body tr')].map((tr) =>
        [tr.cells[2], tr.cells[4]].map((td) => ({
          line: td.getAttribute('style') === null ? null : getComputedStyle(td).backgroundSize,
          mark: ['flow-stacked', 'flow-pulled'].find((mark) => td.classList.contains(mark)) ?? null,
          edge: getComputedStyle(td).boxShadow,
        })),
      ),
    );

  test('the panel says what traded at the level and what came and went in the last 5 s', async () => {
    const viewer = await fixture.open();
    const bids = [
      flowing(level(10, ['NSDQ', 2000]), 4300, 2666, 1200, 800),
      flowing(level(9.99, ['ARCA', 500]), 0, 0, null, null),
    ];
    const asks = [flowing(level(10.01, ['IEX', 900]), 1000, 0, 0, 0)];
    await viewer.emit('depth-update', glanceUpdate(bids, asks));
    const cases = [
      [
        '#book-body tr:nth-child(1) td:nth-child(3)',
        ['Traded: 4,300 sh \u00b7 62 % bought', 'Last 5 s: +1,200 added \u00b7 800 pulled'],
      ],
      ['#book-body tr:nth-child(2) td:nth-child(3)', ['Traded: 0 sh', 'Last 5 s: not known yet']],
      [
        '#book-body tr:nth-child(1) td:nth-child(5)',
        ['Traded: 1,000 sh \u00b7 0 % bought', 'Last 5 s: +0 added \u00b7 0 pulled'],
      ],
    ];
    for (const [cell, lines] of cases) {
      await viewer.page.hover(cell);
      assert.deepEqual((await panelLines(viewer)).slice(3), lines, cell);
    }
  });

  test('the book shows at a glance where shares traded and where size was stacked or pulled', async () => {
    const viewer = await fixture.open();
    // 4,000 is the most traded on screen: the other lengths are shares of it.
    const bids = [
      flowing(level(10, ['NSDQ', 1000]), 4000, 1000, 600, 0),
      flowing(level(9.99, ['ARCA', 1000]), 1000, 1000, 0, 600),
      flowing(level(9.98, ['EDGX', 1000]), 0, 0, 400, 400),
    ];
    const asks = [flowing(level(10.01, ['IEX', 1000]), 2000, 500, null, null)];
    await viewer.emit('depth-update', glanceUpdate(bids, asks));
    const cells = await priceCells(viewer);
    assert.deepEqual(
      cells.map((row) => row.map(({ line, mark }) => ({ line, mark }))),
      [
        [
          { line: '25% 2px, 100% 2px', mark: 'flow-stacked' },
          { line: '12.5% 2px, 50% 2px', mark: null },
        ],
        [
          { line: '25% 2px, 25% 2px', mark: 'flow-pulled' },
          { line: null, mark: null },
        ],
        [
          { line: null, mark: null },
          { line: null, mark: null },
        ],
      ],
    );
    assert.notEqual(cells[0][0].edge, cells[1][0].edge, 'stacked and pulled look different');
    assert.equal(cells[2][0].edge, 'none', 'half the size or less is not marked');

    // The next snapshot takes the marks and lines of the levels that no longer have them.
    await viewer.emit(
      'depth-update',
      glanceUpdate(
        bids.map((l) => flowing(l, 0, 0, 0, 0)),
        asks,
      ),
    );
    assert.deepEqual(
      (await priceCells(viewer)).map((row) => row[0].line ?? row[0].mark),
      [null, null, null],
    );
  });
});

describe('imbalance', () => {
  const imbalance = (viewer) =>
    viewer.page.evaluate(() => {
      const bar = document.getElementById('imbalance-bar');
      const pct = document.getElementById('imbalance-pct');
      return {
        text: pct.textContent,
        colour: getComputedStyle(pct).color,
        neutral: bar.classList.contains('imbalance-none'),
        bidShare: `${Number(parseFloat(getComputedStyle(bar).backgroundSize).toFixed(1))}%`,
      };
    });
  const BID = 'rgb(0, 200, 80)';
  const ASK = 'rgb(220, 50, 50)';
  const MUTED = 'rgb(136, 136, 136)';

  // [imbalance, percentage, its colour, neutral bar, bid share of the bar]. Run in order on one page,
  // so each row also shows that nothing of the one before it stays.
  const cases = [
    [0.234, '+23%', BID, false, '61.7%'],
    [-0.08, '\u22128%', ASK, false, '46%'],
    [null, '', MUTED, true, '50%'],
    [1, '+100%', BID, false, '100%'],
    [0.004, '0%', MUTED, false, '50.2%'],
    [-1, '\u2212100%', ASK, false, '0%'],
    [null, '', MUTED, true, '50%'],
  ];
  test('a signed percentage and a split bar from the touch-weighted imbalance; none leaves both neutral', async () => {
    const viewer = await fixture.open();
    assert.deepEqual(await imbalance(viewer), { text: '', colour: MUTED, neutral: true, bidShare: '50%' });
    for (const [value, text, colour, neutral, bidShare] of cases) {
      await viewer.emit(
        'depth-update',
        glanceUpdate(ladder(10, -0.01, [100]), ladder(10.01, 0.01, [100]), { imbalance: value }),
      );
      const seen = await imbalance(viewer);
      assert.deepEqual(seen, { text, colour, neutral, bidShare }, `imbalance ${value}`);
    }
  });
});

describe('locked and crossed top', () => {
  const top = (viewer) =>
    viewer.page.evaluate(() => {
      const cell = document.getElementById('tob-spread');
      const style = getComputedStyle(cell);
      return { text: cell.textContent, colour: style.color, weight: style.fontWeight };
    });
  const WARN = 'rgb(232, 163, 23)';
  const MUTED = 'rgb(136, 136, 136)';

  const footer = (viewer) =>
    viewer.page.evaluate(() => {
      const cell = document.getElementById('spread-display');
      const style = getComputedStyle(cell);
      return { text: cell.textContent, colour: style.color, weight: style.fontWeight };
    });

  // [best bid, best ask, cross, top-of-book spread cell, footer]. In order on one page: a label
  // must give way to the spread again. The footer names it as the top does, never a negative
  // spread.
  const cases = [
    [
      10,
      10.01,
      null,
      { text: '0.0100', colour: MUTED, weight: '400' },
      { text: 'Spread: $0.0100', colour: MUTED, weight: '400' },
    ],
    [
      10.01,
      10.01,
      'locked',
      { text: 'LOCKED', colour: WARN, weight: '700' },
      { text: 'Spread: LOCKED', colour: WARN, weight: '700' },
    ],
    [
      10.03,
      10.01,
      'crossed',
      { text: 'CROSSED', colour: WARN, weight: '700' },
      { text: 'Spread: CROSSED', colour: WARN, weight: '700' },
    ],
    [
      10,
      10.02,
      null,
      { text: '0.0200', colour: MUTED, weight: '400' },
      { text: 'Spread: $0.0200', colour: MUTED, weight: '400' },
    ],
  ];
  test('a locked or crossed top is named in the warning colour instead of a spread', async () => {
    const viewer = await fixture.open();
    for (const [bid, ask, cross, expected, below] of cases) {
      await viewer.emit(
        'depth-update',
        glanceUpdate([level(bid, ['NSDQ', 100])], [level(ask, ['ARCA', 100])], { cross }),
      );
      assert.deepEqual(await top(viewer), expected, `cross ${cross}`);
      assert.deepEqual(await footer(viewer), below, `footer, cross ${cross}`);
    }
  });
});

describe('who took each trade', () => {
  const sided = (price, side, side_certain, delta, size = 100) => ({
    ...trade(price, { size }),
    side,
    side_certain,
    delta,
  });
  // Per row, newest first: [size, side classes, legend]; and the delta in the tape's header.
  const marks = (viewer) =>
    viewer.page.evaluate(() =>
      [...document.getElementById('tas-body').rows].map((row) => [
        row.cells[2].textContent,
        [...row.classList].filter((c) => c !== 'tas-large').join(' '),
        row.title,
      ]),
    );
  const edge = (viewer, index) =>
    viewer.page.evaluate(
      (i) => getComputedStyle(document.getElementById('tas-body').rows[i].cells[0]).boxShadow,
      index,
    );

  test('each row carries its side, and the header the running delta, to the character', async () => {
    const viewer = await fixture.open();
    assert.equal(await viewer.text('#tas-delta'), '\u0394 0');
    await viewer.emit('trade-update', sided(10.1, 'buy', true, 1200, 1200));
    assert.equal(await viewer.text('#tas-delta'), '\u0394 +1,200');
    await viewer.emit('trade-update', sided(10, 'sell', false, -350, 1550));
    assert.equal(await viewer.text('#tas-delta'), '\u0394 \u2212350');
    await viewer.emit('trade-update', sided(10.05, null, false, -350, 40));
    assert.deepEqual(await marks(viewer), [
      ['40', '', 'No side: outside the regular tape, or nothing to tell by'],
      [
        '1550',
        'tas-sell tas-unsure',
        'Seller took it (by the tick rule alone: the book was not live, or not two-sided)',
      ],
      ['1200', 'tas-buy', 'Buyer took it'],
    ]);
    // A solid bar for a side the book decided, a hollow one for the tick rule's, none without.
    assert.match(await edge(viewer, 2), /^rgb\([^)]*\) 3px 0px 0px 0px inset$/);
    assert.match(
      await edge(viewer, 1),
      /^rgb\([^)]*\) 1px 0px 0px 0px inset, rgb\([^)]*\) 2px 0px 0px 0px inset, rgb\([^)]*\) 3px 0px 0px 0px inset$/,
    );
    assert.equal(await edge(viewer, 0), 'none');
    assert.deepEqual(await viewer.page.evaluate(() => [...document.getElementById('tas-delta').classList]), [
      'delta-down',
    ]);
  });

  test('trades the minimum size hides still move the delta, and a connect starts it again at zero', async () => {
    const viewer = await fixture.open();
    await viewer.page.fill('#min-size-input', '1000');
    await viewer.emit('trade-update', sided(10, 'buy', true, 100));
    assert.equal((await viewer.rows('#tas-body')).length, 0);
    assert.equal(await viewer.text('#tas-delta'), '\u0394 +100');
    await viewer.page.fill('#symbol-input', 'ABAT');
    await viewer.page.click('#connect-btn');
    assert.equal(await viewer.text('#tas-delta'), '\u0394 0');
  });
});

describe('tape filter and large prints', () => {
  // The tape as [price, size, row class, price colour] per row, newest first.
  const tape = async (viewer) =>
    (await viewer.rows('#tas-body')).map((row) => [
      row.cells[1].text,
      row.cells[2].text,
      row.className,
      row.cells[1].className,
    ]);
  const emitTrades = (viewer, trades) =>
    viewer.page.evaluate((list) => {
      for (const t of list) window.__fake.emit('trade-update', t);
    }, trades);
  const sizesAndMarks = async (viewer) => (await tape(viewer)).map(([, size, large]) => [size, large]);
  const sized = (sizes, price = 10) => sizes.map((size) => trade(price, { size }));

  test('with a minimum size, smaller trades are hidden yet still set the direction; the rest are large prints', async () => {
    const viewer = await fixture.open();
    await viewer.page.fill('#min-size-input', '1000');
    await emitTrades(viewer, [
      trade(10, { size: 100 }),
      trade(11, { size: 1000 }),
      trade(12, { size: 50 }),
      trade(11.5, { size: 2500 }),
    ]);
    assert.deepEqual(await tape(viewer), [
      ['11.5000', '2500', 'tas-large', 'tas-down'],
      ['11.0000', '1000', 'tas-large', 'tas-up'],
    ]);
    const band = await viewer.page.evaluate(() => {
      const row = document.querySelector('#tas-body tr.tas-large');
      return { weight: getComputedStyle(row.cells[1]).fontWeight, band: getComputedStyle(row).backgroundColor };
    });
    assert.equal(band.weight, '700');
    assert.notEqual(band.band, 'rgba(0, 0, 0, 0)');
  });

  test('changing the minimum applies to the rows held; emptying it shows every trade again', async () => {
    const viewer = await fixture.open();
    await emitTrades(viewer, sized([100, 100, 100, 1000, 300, 5000]));
    assert.deepEqual(await sizesAndMarks(viewer), [
      ['5000', 'tas-large'],
      ['300', ''],
      ['1000', 'tas-large'],
      ['100', ''],
      ['100', ''],
      ['100', ''],
    ]);
    await viewer.page.fill('#min-size-input', '300');
    assert.deepEqual(await sizesAndMarks(viewer), [
      ['5000', 'tas-large'],
      ['300', 'tas-large'],
      ['1000', 'tas-large'],
    ]);
    await viewer.page.fill('#min-size-input', '');
    await emitTrades(viewer, sized([20]));
    // The tape keeps the prints the minimum hid, so that another view can draw them again.
    assert.deepEqual(
      await sizesAndMarks(viewer),
      [
        ['20', ''],
        ['5000', 'tas-large'],
        ['300', ''],
        ['1000', 'tas-large'],
        ['100', ''],
        ['100', ''],
        ['100', ''],
      ],
      'without a minimum, a row is large only if it stood out when it arrived',
    );
  });

  // [sizes before, the print, large]. The median is of the 200 trades before the print.
  const medianCases = [
    [[], 5000, false],
    [[100, 100, 100], 999, false],
    [[100, 100, 100], 1000, true],
    [[100, 100, 40, 40], 700, true],
    [[100, 100, 40, 40], 699, false],
    // Only the latest 200 count: 50 of 10 and 150 of 50 leave a median of 50, where all 450 would
    // leave 10.
    [[...Array(300).fill(10), ...Array(150).fill(50)], 499, false],
    [[...Array(300).fill(10), ...Array(150).fill(50)], 500, true],
  ];
  for (const [before, size, large] of medianCases) {
    const label = before.length > 10 ? `${before.length} trades` : JSON.stringify(before);
    test(`without a minimum, a ${size} print after ${label} is ${large ? '' : 'not '}a large print`, async () => {
      const viewer = await fixture.open();
      await emitTrades(viewer, sized([...before, size]));
      const rows = await tape(viewer);
      assert.equal(rows.length, Math.min(200, before.length + 1), 'every trade is shown');
      assert.equal(rows[0][2], large ? 'tas-large' : '');
      assert.equal(rows.slice(1).filter((r) => r[2] !== '').length, 0);
    });
  }

  test('a connect starts the median afresh', async () => {
    const viewer = await fixture.open();
    await emitTrades(viewer, sized([10, 10, 10]));
    await viewer.page.fill('#symbol-input', 'ABAT');
    await viewer.page.press('#symbol-input', 'Enter');
    await emitTrades(viewer, sized([500]));
    assert.deepEqual(
      (await tape(viewer)).map((r) => r[2]),
      [''],
    );
  });
});

describe('tape speed', () => {
  const speed = (viewer) => viewer.text('#tas-speed');

  test('trades and shares per second over the last 10 s, decaying to zero with the timer then stopping', async () => {
    const viewer = await fixture.open({ clock: true });
    await viewer.page.fill('#min-size-input', '250');
    await viewer.stopClock();
    assert.equal(await speed(viewer), '', 'no rate before the first trade');
    // Counts the timers the page starts from here on.
    await viewer.page.evaluate(() => {
      window.__timers = 0;
      const original = window.setTimeout;
      window.setTimeout = (...args) => {
        window.__timers += 1;
        return original(...args);
      };
    });
    for (const size of [100, 200, 300]) await viewer.emit('trade-update', trade(10, { size }));
    assert.equal(await speed(viewer), '0.3 tr/s \u00b7 60 sh/s', 'hidden trades count');
    await viewer.advanceClock(5000);
    await viewer.emit('trade-update', trade(10, { size: 40000 }));
    assert.equal(await speed(viewer), '0.4 tr/s \u00b7 4,060 sh/s');
    await viewer.advanceClock(5001);
    assert.equal(await speed(viewer), '0.1 tr/s \u00b7 4,000 sh/s', 'the first three have left the window');
    await viewer.advanceClock(5000);
    assert.equal(await speed(viewer), '0.0 tr/s \u00b7 0 sh/s');
    const timers = await viewer.page.evaluate(() => window.__timers);
    await viewer.advanceClock(60000);
    assert.equal(await viewer.page.evaluate(() => window.__timers), timers, 'an idle tape keeps no timer running');
    assert.equal(await speed(viewer), '0.0 tr/s \u00b7 0 sh/s');
  });

  test('a connect clears the rate of the previous feed', async () => {
    const viewer = await fixture.open();
    await viewer.emit('trade-update', trade(10, { size: 100 }));
    assert.equal(await speed(viewer), '0.1 tr/s \u00b7 10 sh/s');
    await viewer.page.fill('#symbol-input', 'ABAT');
    await viewer.page.click('#connect-btn');
    assert.equal(await speed(viewer), '');
  });
});

describe('room for the new readouts', () => {
  test('at the default width the imbalance, the cross label and a busy tape speed show whole', async () => {
    const viewer = await fixture.open();
    await viewer.emit(
      'depth-update',
      glanceUpdate(ladder(10, -0.01, [100]), ladder(10.01, 0.01, [100]), { imbalance: -1, cross: 'crossed' }),
    );
    await viewer.page.evaluate(() => {
      for (let i = 0; i < 999; i++)
        window.__fake.emit('trade-update', { time: '14:30:00', price: 10, size: 1234, exchange: 'X' });
    });
    const seen = await viewer.page.evaluate(() => {
      const clipped = (id) => {
        const el = document.getElementById(id);
        return el.scrollWidth > el.clientWidth;
      };
      const inside = (id) => {
        const r = document.getElementById(id).getBoundingClientRect();
        const cell = document.getElementById(id).closest('td').getBoundingClientRect();
        return r.left >= cell.left && r.right <= cell.right;
      };
      // A field does not report an overflowing placeholder; its text is measured instead.
      const input = document.getElementById('min-size-input');
      const field = getComputedStyle(input);
      const pen = document.createElement('canvas').getContext('2d');
      pen.font = `${field.fontSize} ${field.fontFamily}`;
      const room = input.clientWidth - parseFloat(field.paddingLeft) - parseFloat(field.paddingRight);
      return {
        speed: document.getElementById('tas-speed').textContent,
        speedClipped: clipped('tas-speed'),
        crossClipped: clipped('tob-spread'),
        imbalanceInside: inside('imbalance'),
        barWidth: document.getElementById('imbalance-bar').getBoundingClientRect().width,
        placeholderFits: pen.measureText(input.placeholder).width <= room,
      };
    });
    assert.deepEqual(seen, {
      speed: '99.9 tr/s \u00b7 123,277 sh/s',
      speedClipped: false,
      crossClipped: false,
      imbalanceInside: true,
      barWidth: 44,
      placeholderFits: true,
    });
  });
});

describe('keys', () => {
  test('"/" outside a field focuses the symbol field without typing into it; inside a field it types', async () => {
    const viewer = await fixture.open({ state: { ...DEFAULT_STATE, symbol: 'ABAT' } });
    await blurAll(viewer);
    await viewer.page.keyboard.press('/');
    assert.equal(await focusedId(viewer), 'symbol-input');
    assert.equal(await viewer.page.inputValue('#symbol-input'), 'ABAT');
    // The whole symbol is selected, so typing replaces it.
    await viewer.page.keyboard.type('msft');
    assert.equal(await viewer.page.inputValue('#symbol-input'), 'msft');
    await viewer.page.keyboard.press('/');
    assert.equal(await viewer.page.inputValue('#symbol-input'), 'msft/');

    await viewer.page.focus('#min-size-input');
    await viewer.page.keyboard.press('/');
    assert.equal(await focusedId(viewer), 'min-size-input');
  });

  test('Escape in the symbol field hands the keys back to the page', async () => {
    const viewer = await fixture.open();
    assert.equal(await focusedId(viewer), 'symbol-input');
    await viewer.page.keyboard.type('+');
    assert.deepEqual(await viewer.calls('set_depth'), []);
    await viewer.page.keyboard.press('Escape');
    assert.notEqual(await focusedId(viewer), 'symbol-input');
    await viewer.page.keyboard.type('+');
    await viewer.page.keyboard.press('Control+w');
    assert.deepEqual(
      (await viewer.calls()).filter((c) => c.command !== 'get_state'),
      [
        { command: 'set_depth', args: { depth: 8 } },
        { command: 'close_window', args: {} },
      ],
    );
  });

  // [page state, field afterwards]
  const escapeCases = [
    ['no feed', { ...DEFAULT_STATE }, ''],
    ['a live feed', { ...DEFAULT_STATE, symbol: 'AAPL', connected: true }, 'AAPL'],
    ['a feed starting', { ...DEFAULT_STATE, symbol: 'AAPL', health: { state: 'connecting' } }, 'AAPL'],
    ['a disconnected symbol', { ...DEFAULT_STATE, symbol: 'AAPL' }, ''],
  ];
  for (const [name, state, field] of escapeCases) {
    test(`Escape drops what was typed: with ${name} the field reads ${JSON.stringify(field)}`, async () => {
      const viewer = await fixture.open({ state });
      await viewer.page.keyboard.press('/');
      await viewer.page.keyboard.type('+');
      await viewer.page.keyboard.press('Escape');
      assert.equal(await viewer.page.inputValue('#symbol-input'), field);
      assert.notEqual(await focusedId(viewer), 'symbol-input');
      // A later Enter has nothing typed to send.
      await viewer.page.focus('#symbol-input');
      await viewer.page.keyboard.press('Enter');
      const sent = await viewer.calls('connect');
      assert.deepEqual(sent, field === '' ? [] : [{ command: 'connect', args: { symbol: field } }]);
    });
  }

  test('the min size field keeps "+" and "-" to itself, and Escape leaves it too', async () => {
    const viewer = await fixture.open();
    await viewer.page.focus('#min-size-input');
    await viewer.page.keyboard.type('-+');
    assert.deepEqual(await viewer.calls('set_depth'), []);
    await viewer.page.keyboard.press('Escape');
    await viewer.page.keyboard.type('-');
    assert.deepEqual(await viewer.calls('set_depth'), [{ command: 'set_depth', args: { depth: 6 } }]);
  });

  // [connect outcome, focus afterwards in the symbol field]
  const connectCases = [
    [true, false],
    [false, true],
  ];
  for (const [succeeds, staysInField] of connectCases) {
    test(`a ${succeeds ? 'successful' : 'failed'} connect from Enter ${staysInField ? 'keeps' : 'takes'} the focus ${staysInField ? 'in' : 'out of'} the field`, async () => {
      const viewer = await fixture.open();
      await viewer.page.keyboard.type('abat');
      await viewer.page.keyboard.press('Enter');
      await viewer.waitForCalls('connect', 1);
      if (succeeds) await viewer.settle('connect');
      else await viewer.fail('connect', 'refused');
      await viewer.flush();
      assert.equal((await focusedId(viewer)) === 'symbol-input', staysInField);
      if (succeeds) {
        await viewer.page.keyboard.type('+');
        assert.deepEqual(await viewer.calls('set_depth'), [{ command: 'set_depth', args: { depth: 8 } }]);
      }
    });
  }

  test('holding Enter connects once', async () => {
    const viewer = await fixture.open();
    await viewer.page.keyboard.type('abat');
    await viewer.page.evaluate(() => {
      window.__repeats = [];
      document.addEventListener('keydown', (event) => window.__repeats.push(event.repeat));
    });
    for (let i = 0; i < 4; i++) await viewer.page.keyboard.down('Enter');
    await viewer.page.keyboard.up('Enter');
    await viewer.flush();
    assert.deepEqual(
      await viewer.page.evaluate(() => window.__repeats),
      [false, true, true, true],
      'the key auto-repeated',
    );
    assert.deepEqual(await viewer.calls('connect'), [{ command: 'connect', args: { symbol: 'ABAT' } }]);
  });
});

// The picture of the window in the README is this screenshot: a book with a wall on each side, what
// traded at the levels near the touch, a stacked and a pulled level, the panel open on a bid level,
// and a tape with large prints.
test('screenshot window.png of the readouts', async () => {
  const viewer = await fixture.open({
    state: { ...DEFAULT_STATE, symbol: 'ABAT', connected: true, depth: 12 },
    viewport: { width: 1100, height: 600 },
  });
  await viewer.emit('company-info', {
    long_name: 'American Battery Technology Company',
    industry: 'Industrial',
    category: 'Metal-Diversified',
  });
  const names = ['NSDQ', 'ARCA', 'EDGX', 'BATS', 'IEX', 'MEMX'];
  const side = (touch, step, sizes) =>
    sizes.map((sizesHere, i) =>
      level(
        Math.round((touch + step * i) * 100) / 100,
        ...sizesHere.map((size, k) => [names[(i + k) % names.length], size]),
      ),
    );
  // What traded at the levels near the touch ([traded, bought]) and what came and went lately
  // ([added, pulled]): size stacked at 3.08 and 3.17, pulled at 3.16.
  const traded = [
    [9300, 2100],
    [4100, 1600],
    [1200, 200],
    [600, 0],
  ];
  const moves = { 4: [7000, 0], 11: [0, 0] };
  const withFlow = (levels, askSide) =>
    levels.map((l, i) => {
      const [added, pulled] = moves[i] ?? (askSide && i === 3 ? [0, 1100] : [100, 0]);
      const [t, b] = traded[i] ?? [0, 0];
      return {
        ...l,
        traded: askSide ? Math.round(t * 0.6) : t,
        bought: askSide ? Math.round(b * 1.5) : b,
        added,
        pulled,
      };
    });
  const bids = withFlow(
    side(3.12, -0.01, [
      [1200, 400],
      [2600],
      [900, 700, 300],
      [5200, 3100],
      [1400],
      [800, 600],
      [2200],
      [700],
      [1900, 500],
      [600],
      [1500],
      [900],
    ]),
    false,
  );
  const asks = withFlow(
    side(3.13, 0.01, [[800], [1500, 300], [600], [900, 400], [7400, 1200], [1100], [500, 500], [1800], [700]]),
    true,
  );
  await viewer.emit('depth-update', glanceUpdate(bids, asks, { imbalance: 0.23, update_count: 18342 }));
  // The stock's day above the book, as its top-of-book ticks would give it.
  await viewer.emit(
    'quote-update',
    liveQuote({
      last: 3.13,
      change: 0.07,
      change_pct: 2.29,
      volume: 4812300,
      vwap: 3.1012,
      high: 3.18,
      low: 3.02,
      open: 3.05,
      prior_close: 3.06,
    }),
  );
  await viewer.page.evaluate(() => {
    const sizes = [
      100, 200, 100, 300, 100, 5000, 100, 200, 400, 100, 100, 200, 100, 3000, 100, 100, 300, 200, 100, 100, 200, 100,
      8000, 100,
    ];
    let delta = 0;
    sizes.forEach((size, i) => {
      const price = 3.12 + ((i * 5) % 3) / 100;
      // At the bid a seller took it, at or above the ask a buyer; one decided by the tick rule.
      const side = price < 3.125 ? 'sell' : 'buy';
      delta += side === 'buy' ? size : -size;
      window.__fake.emit('trade-update', {
        time: `14:31:${String(10 + i).padStart(2, '0')}`,
        price,
        size,
        exchange: ['NASDAQ', 'ARCA', 'EDGX'][i % 3],
        side,
        side_certain: i !== 20,
        delta,
      });
    });
  });
  await viewer.page.hover('#book-body tr:nth-child(8) td:nth-child(3)');
  const dir = process.env.QUELMIR_ARTIFACT_DIR || join(tmpdir(), 'quelmir-page-artifacts');
  await mkdir(dir, { recursive: true });
  const path = join(dir, 'window.png');
  const png = await viewer.page.screenshot({ path });
  assert.ok(png.length > 10000);
  console.log(`# screenshot: ${path}`);
});
