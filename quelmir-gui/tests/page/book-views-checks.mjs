// The book by price, checked the same way in Chromium (layout.test.mjs) and in WebKitGTK
// (layout-webkit.test.mjs): one row a price level with its total and its venue count, every figure
// of the level as by venue, the venues on hover, and every number whole. `open(options)` gives a
// viewer with evaluate(fn, arg), emit(event, payload) and hover(selector).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { DEFAULT_STATE, deepBook, depthUpdate, level } from './harness.mjs';
import { busyViewer, numbersOnScreen } from './layout-checks.mjs';

// A level as the native side ends it: where it reaches from the touch, and what traded and moved.
const figured = (l, cumulative, traded, bought, added, pulled) => ({
  ...l,
  cumulative_size: cumulative,
  sweep_price: l.price,
  traded,
  bought,
  added,
  pulled,
});

// Three venues at the best bid, one below it; two at the best ask. The best bid was stacked lately
// and traded most, the ask was pulled.
const book = depthUpdate(
  [
    figured(level(10.0, ['NSDQ', 300], ['ARCA', 200], ['EDGX', 100]), 600, 900, 600, 400, 0),
    figured(level(9.99, ['IEX', 50]), 650, 0, 0, 0, 0),
  ],
  [figured(level(10.01, ['BATS', 400], ['', 100]), 500, 300, 100, 0, 400)],
  { max_level_size: 600 },
);

const pressKey = (viewer, key) =>
  viewer.evaluate((k) => {
    document.activeElement.blur();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
  }, key);

// The book's rows: each cell's text, its class, and what its background and edge draw.
const bookRows = (viewer) =>
  viewer.evaluate(() =>
    [...document.querySelectorAll('#book-body tr')].map((tr) =>
      [...tr.cells].map((td) => ({
        text: td.textContent,
        className: td.className,
        drawn: `${td.style.backgroundSize} ${getComputedStyle(td).boxShadow}`,
        unit: getComputedStyle(td, '::after').content,
      })),
    ),
  );

const panelLines = (viewer) =>
  viewer.evaluate(() =>
    [...document.getElementById('level-panel').children].filter((el) => !el.hidden).map((el) => el.textContent),
  );

export function bookViewTests(open) {
  describe('book by price', () => {
    test('a level of three venues is one row with its total and "3 ven", drawn as by venue; v and the box switch', async () => {
      const viewer = await open({ state: { ...DEFAULT_STATE, symbol: 'ABAT', connected: true } });
      await viewer.emit('depth-update', book);
      const byVenue = await bookRows(viewer);
      assert.equal(byVenue.length, 4, 'by venue: three rows for the best bid, one below it');

      await pressKey(viewer, 'v');
      assert.equal(await viewer.evaluate(() => document.getElementById('by-price-checkbox').checked), true);
      const byPrice = await bookRows(viewer);
      assert.deepEqual(
        byPrice.map((row) => row.map((c) => c.text)),
        [
          ['600', '3', '10.0000', '\u2502', '10.0100', '2', '500'],
          ['50', '1', '9.9900', '\u2502', '', '', ''],
        ],
      );
      assert.deepEqual(
        byPrice[0].filter((c) => c.className === 'venue-count').map((c) => c.unit),
        ['" ven"', '" ven"'],
      );
      // The bars, the traded lines and the stacked and pulled edges stand on a level's first row:
      // by price that row is the level's only one, drawn the same.
      const figures = (row) => [0, 2, 4, 6].map((c) => [row[c].className, row[c].drawn]);
      assert.deepEqual(figures(byPrice[0]), figures(byVenue[0]));
      assert.deepEqual(figures(byPrice[1]), figures(byVenue[3]));

      // The venues are on hover, with the level's other figures.
      await viewer.hover('#book-body tr:nth-child(1) td:nth-child(3)');
      assert.deepEqual(await panelLines(viewer), [
        'Bid 10.0000 \u00b7 level 1',
        'Cumulative: 600 sh',
        'Sweep: 10.0000',
        'Traded: 900 sh \u00b7 67 % bought',
        'Last 5 s: +400 added \u00b7 0 pulled',
        'Venues: NSDQ\u00a0300 \u00b7 ARCA\u00a0200 \u00b7 EDGX\u00a0100',
      ]);
      await viewer.hover('#book-body tr:nth-child(1) td:nth-child(5)');
      assert.equal((await panelLines(viewer)).at(-1), 'Venues: BATS\u00a0400 \u00b7 L1\u00a0100');

      await viewer.evaluate(() => document.getElementById('by-price-checkbox').click());
      assert.deepEqual(await bookRows(viewer), byVenue);
      assert.equal((await panelLines(viewer)).length, 5, 'by venue the rows name the venues');
    });

    test('the display depth fills the window: 20 levels of three venues a price are 20 rows, all in view', async () => {
      const viewer = await open({
        state: { ...DEFAULT_STATE, symbol: 'ABAT', connected: true, depth: 20 },
        viewport: { width: 1100, height: 600 },
      });
      await viewer.emit('depth-update', deepBook(20, 3));
      const inView = () =>
        viewer.evaluate(() => {
          const bottom = document.getElementById('book-container').getBoundingClientRect().bottom;
          const rows = [...document.querySelectorAll('#book-body tr')];
          return { rows: rows.length, inView: rows.filter((tr) => tr.getBoundingClientRect().bottom <= bottom).length };
        });
      const byVenue = await inView();
      assert.equal(byVenue.rows, 60);
      assert.ok(byVenue.inView < 30, `${byVenue.inView} venue rows in view`);
      await pressKey(viewer, 'v');
      assert.deepEqual(await inView(), { rows: 20, inView: 20 });
    });

    test('eight venues at one price wrap in the panel, within the smallest window', async () => {
      const viewer = await open({
        state: { ...DEFAULT_STATE, symbol: 'ABAT', connected: true },
        viewport: { width: 700, height: 300 },
      });
      const venues = ['NSDQ', 'ARCA', 'EDGX', 'BATS', 'IEX', 'MEMX', 'DRCTEDGE', 'IBKRATS'];
      const eight = level(10.0, ...venues.map((name, i) => [name, 123456 - i]));
      await viewer.emit('depth-update', depthUpdate([figured(eight, 987000, 0, 0, 0, 0)], []));
      await pressKey(viewer, 'v');
      await viewer.hover('#book-body tr:nth-child(1) td:nth-child(3)');
      const seen = await viewer.evaluate(() => {
        const panel = document.getElementById('level-panel').getBoundingClientRect();
        const venues = document.getElementById('level-panel-venues');
        return {
          inside: panel.left >= 0 && panel.right <= innerWidth && panel.top >= 0 && panel.bottom <= innerHeight,
          lines: Math.round(venues.getBoundingClientRect().height / parseFloat(getComputedStyle(venues).lineHeight)),
          text: venues.textContent,
        };
      });
      assert.equal(seen.inside, true, 'the panel runs off the window');
      assert.ok(seen.lines >= 2, `${seen.lines} line(s)`);
      for (const [i, name] of venues.entries())
        assert.ok(seen.text.includes(`${name}\u00a0${(123456 - i).toLocaleString('en-US')}`), name);
    });

    // [width, height, heatmap asked for]: the smallest window, the largest, and beside the heatmap.
    for (const [width, height, heatmap] of [
      [700, 300, false],
      [1100, 600, false],
      [1100, 700, true],
      [1600, 1000, true],
    ]) {
      test(`by price at ${width} x ${height}${heatmap ? ' with the heatmap' : ''} every number and venue count shows whole`, async () => {
        const viewer = await busyViewer(open, { width, height }, heatmap);
        await pressKey(viewer, 'v');
        const seen = await viewer.evaluate(numbersOnScreen);
        assert.ok(seen.checked.book > 40, `only ${JSON.stringify(seen.checked)} numbers checked`);
        assert.deepEqual(seen.cut, []);
        const counts = await viewer.evaluate(
          () =>
            [...document.querySelectorAll('#book-body td.venue-count')].filter((td) => td.textContent !== '').length,
        );
        assert.ok(counts >= 10, `${counts} venue counts`);
      });
    }
  });
}
