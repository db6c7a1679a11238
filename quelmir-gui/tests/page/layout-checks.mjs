// The page's layout and styling as the browser computes them (colours, pinned rows, fixed
// proportions, the tape's width, clipping to one screen, one-line texts), written once for every
// engine the page is proven in: Chromium (layout.test.mjs) and WebKitGTK (layout-webkit.test.mjs).
// `open(options)` opens the page over the fake native side (options as harness.mjs's openViewer:
// state, viewport) and resolves with a view of it:
//   evaluate(fn, arg)  runs fn(arg) in the page (fn travels as source text), resolves its result
//   emit(event, payload), hover(selector), type(text)  (text goes to the focused element)
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { DEFAULT_STATE, PAGE_DIR, deepBook, depthUpdate, fullAccess, level, liveQuote, trade } from './harness.mjs';

export const COLOURS = {
  '--bid-color': ['#00c850', 'rgb(0, 200, 80)'],
  '--ask-color': ['#dc3232', 'rgb(220, 50, 50)'],
  '--stale-color': ['#e8a317', 'rgb(232, 163, 23)'],
  '--bg-primary': ['#1a1a2e', 'rgb(26, 26, 46)'],
  '--bg-secondary': ['#16213e', 'rgb(22, 33, 62)'],
  '--bg-toolbar': ['#0f3460', 'rgb(15, 52, 96)'],
  '--text-primary': ['#e0e0e0', 'rgb(224, 224, 224)'],
  '--text-muted': ['#888', 'rgb(136, 136, 136)'],
  '--border-color': ['#333', 'rgb(51, 51, 51)'],
  '--row-even': ['rgba(255, 255, 255, 0.03)', 'rgba(255, 255, 255, 0.03)'],
  '--row-odd': ['transparent', 'rgba(0, 0, 0, 0)'],
};
const rgb = (name) => COLOURS[name][1];

export async function filledViewer(open, options) {
  const viewer = await open({
    state: {
      ...DEFAULT_STATE,
      symbol: 'ABAT',
      connected: true,
      depth: 50,
      company_info: {
        long_name: 'American Battery Technology Company',
        industry: 'Industrial',
        category: 'Metal-Diversified',
      },
    },
    ...options,
  });
  await viewer.emit('depth-update', deepBook(50, 3));
  await viewer.evaluate(() => {
    for (let i = 0; i < 200; i++) {
      const price = 3.1 + ((i * 7) % 5) / 100;
      const time = `14:${String(30 + Math.floor(i / 60)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}`;
      window.__fake.emit('trade-update', {
        time,
        price,
        size: 100 * (1 + (i % 4)),
        exchange: ['NASDAQ', 'ARCA', 'EDGX'][i % 3],
      });
    }
  });
  return viewer;
}

function rect(viewer, selector) {
  return viewer.evaluate((sel) => {
    const r = document.querySelector(sel).getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width, height: r.height };
  }, selector);
}

function style(viewer, selector, property, pseudo) {
  return viewer.evaluate(
    ([sel, prop, ps]) => getComputedStyle(document.querySelector(sel), ps).getPropertyValue(prop),
    [selector, property, pseudo ?? null],
  );
}

// A busy AAPL feed: 20 levels a side quoted by venues with long names, a seven-digit size, a
// spread of 0.0500, a full tape at 190.67 with its speed and delta, a delayed quote of the
// longest figures beside the marker of venues without depth, and three minutes of the heatmap.
// `extra` goes into the depth update.
export async function busyViewer(open, viewport, heatmap, extra = {}) {
  const viewer = await open({ viewport, state: { ...DEFAULT_STATE, symbol: 'AAPL', connected: true, depth: 20 } });
  if (heatmap) await viewer.evaluate(() => document.getElementById('heatmap-checkbox').click());
  const venues = ['DRCTEDGE', 'NASDAQ', 'IBKRATS'];
  const side = (best, step) =>
    Array.from({ length: 20 }, (_, i) =>
      level(
        Math.round((best + step * i) * 100) / 100,
        [venues[i % 3], i === 3 ? 1234567 : 99900 - 1000 * i],
        [venues[(i + 1) % 3], 100],
      ),
    );
  const bids = side(190.51, -0.01);
  const asks = side(190.56, 0.01);
  await viewer.emit(
    'depth-update',
    depthUpdate(bids, asks, {
      imbalance: -1,
      update_count: 1234567,
      bid_total: 12345678,
      ask_total: 12345678,
      ...extra,
    }),
  );
  await viewer.evaluate(() => {
    for (let i = 0; i < 200; i++) {
      const time = `14:${String(2 + Math.floor(i / 60)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}`;
      const price = 190.6 + (i % 9) / 100 + 0.0033;
      window.__fake.emit('trade-update', {
        time,
        price,
        size: i === 7 ? 123456 : 100 * (1 + (i % 40)),
        exchange: 'DRCTEDGE',
        delta: -1234567,
      });
    }
  });
  await viewer.emit(
    'quote-update',
    liveQuote({ data_type: 'delayed-frozen', change: -12.3456, change_pct: -12.34, volume: 1234567890 }),
  );
  await viewer.emit('market-access', fullAccess());
  // Three minutes of the heatmap, so that both its axes are labelled.
  await viewer.evaluate(
    ([b, a]) => {
      for (let second = 1; second <= 180; second++) {
        window.__fake.emit('heatmap-column', {
          second,
          bids: b.map((l) => [l.price, l.total_size]),
          asks: a.map((l) => [l.price, l.total_size]),
          best_bid: b[0].price,
          best_ask: a[0].price,
          trades: [],
          live: true,
        });
      }
    },
    [bids, asks],
  );
  return viewer;
}

// The busy feed's other views, by key: the book by price (its venue counts), the tape's hit
// colours and sweeps, with a sweep of twelve six-digit prints at the top and an outage's row under
// it.
export async function everyView(viewer) {
  await viewer.evaluate(() => {
    const second = Date.UTC(2026, 0, 5, 14, 6, 0) / 1000;
    const print = (i) => ({
      time: '14:06:00',
      price: 190.7 + i / 100,
      size: 123456,
      exchange: i % 2 ? 'DRCTEDGE' : 'IBKRATS',
      unix_time: second,
      arrived_ms: second * 1000 + i,
      side: 'buy',
      side_certain: true,
      delta: -1234567,
      bid: 190.51,
      ask: 190.56,
    });
    const health = (state) => ({
      state,
      reason: state === 'live' ? null : 'no data from the gateway',
      attempt: null,
      retry_in_s: null,
    });
    window.__fake.emit('feed-health', health('stale'));
    window.__fake.emit('feed-health', health('live'));
    for (let i = 0; i < 12; i++) window.__fake.emit('trade-update', print(i));
    document.activeElement.blur();
    for (const key of ['v', 'c', 'r']) document.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
  });
}

// Runs in the page: what numbers-on-screen.js looks at. That file stays a plain script because the
// redraw probe runs it as it stands; evaluate() sends a function's source text to the browser, so
// the Function built here only hands back the file's declaration, never runs it under node.
export const numbersOnScreen = new Function(
  `${await readFile(new URL('numbers-on-screen.js', import.meta.url), 'utf8')}\nreturn numbersOnScreen;`,
)();

export function layoutTests(open) {
  describe('colours', () => {
    test('each named colour is defined exactly once, with its value', async () => {
      const css = await readFile(join(PAGE_DIR, 'styles.css'), 'utf8');
      const viewer = await open();
      for (const [name, [value]] of Object.entries(COLOURS)) {
        const definitions = css.match(new RegExp(`${name}\\s*:`, 'g')) || [];
        assert.equal(definitions.length, 1, `${name} defined ${definitions.length} times`);
        assert.equal(await style(viewer, ':root', name), value, name);
      }
      // The two colours outside the named set.
      assert.match(css, /#1a3a6a/);
      assert.match(css, /#444\b/);
    });

    // [selector, property, expected computed value]
    const uses = [
      ['body', 'background-color', rgb('--bg-primary')],
      ['body', 'color', rgb('--text-primary')],
      ['#toolbar', 'background-color', rgb('--bg-toolbar')],
      ['#toolbar', 'border-bottom-color', rgb('--border-color')],
      ['#symbol-input', 'background-color', rgb('--bg-primary')],
      ['#connect-btn', 'background-color', rgb('--bg-secondary')],
      ['#connect-btn', 'color', rgb('--ask-color')],
      ['#connect-btn', 'border-top-color', rgb('--ask-color')],
      ['#status-dot', 'background-color', rgb('--bid-color')],
      ['#status-text', 'color', rgb('--text-muted')],
      ['#depth-slider', 'accent-color', rgb('--bid-color')],
      ['#aot-checkbox', 'accent-color', rgb('--bid-color')],
      ['#company-info', 'background-color', rgb('--bg-secondary')],
      ['#company-info', 'color', rgb('--text-muted')],
      ['#book-table th', 'background-color', rgb('--bg-secondary')],
      ['#tob-row td', 'background-color', rgb('--bg-secondary')],
      ['#tob-bid', 'color', rgb('--bid-color')],
      ['#tob-ask', 'color', rgb('--ask-color')],
      ['#tob-spread', 'color', rgb('--text-muted')],
      ['#book-body tr.level-even', 'background-color', rgb('--row-even')],
      ['#book-body tr.level-odd', 'background-color', rgb('--row-odd')],
      ['#book-body td.bid-size', 'color', rgb('--bid-color')],
      ['#book-body td.ask-price', 'color', rgb('--ask-color')],
      ['#book-body td:nth-child(2)', 'color', rgb('--text-muted')],
      ['#book-body td:nth-child(4)', 'color', 'rgb(68, 68, 68)'],
      ['#tas-header', 'background-color', rgb('--bg-secondary')],
      ['#tas-body td.tas-up', 'color', rgb('--bid-color')],
      ['#tas-body td.tas-down', 'color', rgb('--ask-color')],
      ['#tas-body td.tas-flat', 'color', rgb('--text-primary')],
      ['#tas-body td:first-child', 'color', rgb('--text-muted')],
      ['#footer', 'background-color', rgb('--bg-secondary')],
      ['#footer', 'border-top-color', rgb('--border-color')],
    ];
    test('the page uses them where they belong', async () => {
      const viewer = await filledViewer(open);
      await viewer.emit('trade-update', trade(1));
      await viewer.emit('trade-update', trade(2));
      await viewer.emit('trade-update', trade(1));
      await viewer.emit('trade-update', trade(1));
      const wrong = [];
      for (const [selector, property, expected] of uses) {
        const actual = await style(viewer, selector, property);
        if (actual !== expected) wrong.push(`${selector} ${property}: ${actual}, want ${expected}`);
      }
      assert.deepEqual(wrong, []);
    });

    test('the dot, the pointer over the button and the focused field', async () => {
      const viewer = await open();
      assert.equal(await style(viewer, '#status-dot', 'background-color'), rgb('--ask-color'));
      assert.equal(await style(viewer, '#symbol-input', 'border-top-color'), rgb('--bid-color'));
      assert.equal(await style(viewer, '#symbol-input', 'outline-style'), 'none');
      await viewer.hover('#connect-btn');
      assert.equal(await style(viewer, '#connect-btn', 'background-color'), 'rgb(26, 58, 106)');
      await viewer.evaluate(() => document.activeElement.blur());
      assert.equal(await style(viewer, '#symbol-input', 'border-top-color'), rgb('--border-color'));
    });
  });

  describe('geometry', () => {
    for (const width of [1100, 800, 700]) {
      test(`at ${width}px wide the tape keeps 320px and the book takes the rest`, async () => {
        const viewer = await filledViewer(open, { viewport: { width, height: 600 } });
        const tape = await rect(viewer, '#tas-panel');
        const book = await rect(viewer, '#book-container');
        assert.equal(tape.width, 320);
        assert.equal(tape.right, width);
        assert.equal(book.left, 0);
        assert.equal(book.width, width - 320);
      });
    }

    // [scrolling area, [pinned element, its distance from the area's top, its height]]
    const pinnedCases = [
      [
        '#book-container',
        [
          ['#book-table th', 0, 24],
          ['#tob-bid', 24, null],
        ],
      ],
      ['#tas-scroll', [['#tas-table th', 0, 24]]],
    ];
    for (const [scroller, pinned] of pinnedCases) {
      test(`${pinned.map(([sel]) => sel).join(' and ')} stay in view while ${scroller} scrolls`, async () => {
        const viewer = await filledViewer(open);
        const seen = await viewer.evaluate(
          ([scrollSel, sels]) => {
            const area = document.querySelector(scrollSel);
            area.scrollTop = area.scrollHeight;
            const top = area.getBoundingClientRect().top;
            return {
              scrolled: area.scrollTop,
              pinned: sels.map((sel) => {
                const el = document.querySelector(sel);
                const r = el.getBoundingClientRect();
                // Hit-testing the middle shows that nothing scrolling underneath is drawn above it.
                const hit = el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
                return { offset: r.top - top, height: r.height, hit };
              }),
            };
          },
          [scroller, pinned.map(([sel]) => sel)],
        );
        assert.ok(seen.scrolled > 1000, `${scroller} did not scroll (${seen.scrolled})`);
        pinned.forEach(([sel, offset, height], i) => {
          const { offset: actual, height: actualHeight, hit } = seen.pinned[i];
          assert.deepEqual({ offset: actual, hit }, { offset, hit: true }, sel);
          if (height !== null) assert.equal(actualHeight, height, `${sel} height`);
        });
      });
    }

    // At any size the top-of-book row pins under the header with no gap that rows scroll through.
    for (const presses of [-3, 3, 5]) {
      test(`the top-of-book row pins under the header after ${Math.abs(presses)} size steps ${presses > 0 ? 'up' : 'down'}`, async () => {
        const viewer = await filledViewer(open, { viewport: { width: 1600, height: 1000 } });
        const seen = await viewer.evaluate((n) => {
          for (let i = 0; i < Math.abs(n); i++)
            document.dispatchEvent(
              new KeyboardEvent('keydown', { key: n > 0 ? '=' : '-', ctrlKey: true, bubbles: true }),
            );
          const area = document.getElementById('book-container');
          area.scrollTop = area.scrollHeight;
          const header = document.querySelector('#book-table th').getBoundingClientRect();
          const tob = document.getElementById('tob-bid').getBoundingClientRect();
          return {
            scrolled: area.scrollTop > 100,
            gap: tob.top - header.bottom,
            headerTop: header.top - area.getBoundingClientRect().top,
          };
        }, presses);
        assert.ok(seen.scrolled, 'the book did not scroll');
        assert.equal(seen.headerTop, 0);
        assert.ok(seen.gap <= 0.05 && seen.gap > -1, `${seen.gap}px between the header and the top of book`);
      });
    }

    // Long texts must not widen a column: the tape's stand in the proportions 30:28:22:20, the
    // book's keep the widths its numbers need, whatever the contents.
    for (const [table, percents] of [
      ['#book-table', null],
      ['#tas-table', [30, 28, 22, 20]],
    ]) {
      test(`${table} columns keep their widths whatever the contents`, async () => {
        const viewer = await filledViewer(open);
        const widths = () =>
          viewer.evaluate(
            (sel) => ({
              table: document.querySelector(sel).getBoundingClientRect().width,
              cells: [...document.querySelectorAll(`${sel} th`)].map((th) => th.getBoundingClientRect().width),
            }),
            table,
          );
        const before = await widths();
        await viewer.emit(
          'trade-update',
          trade(123456789.123, { exchange: 'A-VERY-LONG-EXCHANGE-NAME', size: 123456789012 }),
        );
        await viewer.emit('depth-update', depthUpdate([level(1, ['A-VERY-LONG-MARKET-MAKER-NAME', 123456789012])], []));
        const after = await widths();
        assert.deepEqual(after, before);
        if (percents === null) return;
        assert.equal(after.cells.length, percents.length);
        after.cells.forEach((w, i) => {
          const expected = (after.table * percents[i]) / 100;
          assert.ok(Math.abs(w - expected) <= 1, `column ${i + 1}: ${w}px, want ${expected}px`);
        });
      });
    }

    test('the page never scrolls and fills the window exactly', async () => {
      const viewer = await filledViewer(open);
      const page = await viewer.evaluate(() => {
        window.scrollTo(500, 500);
        const root = document.documentElement;
        return {
          scroll: [window.scrollX, window.scrollY],
          overflow: [root.scrollWidth <= window.innerWidth, root.scrollHeight <= window.innerHeight],
          footerBottom: document.getElementById('footer').getBoundingClientRect().bottom,
          height: window.innerHeight,
          // WebKit knows the property by its prefixed name only.
          userSelect: getComputedStyle(document.body).userSelect ?? getComputedStyle(document.body).webkitUserSelect,
        };
      });
      assert.deepEqual(page.scroll, [0, 0]);
      assert.deepEqual(page.overflow, [true, true]);
      assert.equal(page.footerBottom, page.height);
      assert.equal(page.userSelect, 'none');
    });

    test('long company and status texts stay on one line ending in an ellipsis', async () => {
      const viewer = await open();
      const empty = await rect(viewer, '#company-info');
      assert.ok(empty.height >= 20, `empty company strip is ${empty.height}px high`);
      const long = 'Exceedingly Long Company Name Incorporated '.repeat(10);
      await viewer.emit('company-info', { long_name: long, industry: 'Industry', category: 'Category' });
      await viewer.emit('connection-status', { connected: true, symbol: long, ibkr_rows: 10 });
      for (const selector of ['#company-info', '#status-text']) {
        const text = await viewer.evaluate((sel) => {
          const el = document.querySelector(sel);
          const s = getComputedStyle(el);
          return { clipped: el.scrollWidth > el.clientWidth, overflow: s.textOverflow, wrap: s.whiteSpace };
        }, selector);
        assert.deepEqual(text, { clipped: true, overflow: 'ellipsis', wrap: 'nowrap' }, selector);
      }
      assert.equal((await rect(viewer, '#company-info')).height, empty.height);
      // The status text gives way; the depth, Heatmap and View controls stay whole at the right edge.
      const view = await rect(viewer, '#view-menu');
      assert.ok(view.right <= 1100 - 10 + 0.5, `View button pushed out to ${view.right}`);
    });

    // Every window from the smallest up, with and without the heatmap: no price, size, spread,
    // time or count is cut, by its cell or by the window; the heatmap gives way first, and says so
    // where it cannot fit; then the venue names end in an ellipsis. [width, height, heatmap
    // asked for, heatmap fits, venue names cut]
    const windows = [
      [700, 300, false, null, true],
      [700, 300, true, false, true],
      [800, 600, false, null, false],
      [800, 600, true, false, false],
      [900, 600, false, null, false],
      [900, 600, true, false, false],
      [1100, 700, false, null, false],
      [1100, 700, true, true, false],
      [1600, 1000, false, null, false],
      [1600, 1000, true, true, false],
    ];
    for (const [width, height, heatmap, fits, venuesCut] of windows) {
      const name = `${width} x ${height}${heatmap ? ' with the heatmap' : ''}`;
      test(`at ${name} every number shows whole${venuesCut ? '; venue names end in an ellipsis' : ''}`, async () => {
        const viewer = await busyViewer(open, { width, height }, heatmap);
        const seen = await viewer.evaluate(numbersOnScreen);
        assert.ok(
          seen.checked.book > 40 && seen.checked.tape > 100 && seen.checked.quote === 7,
          `only ${JSON.stringify(seen.checked)} numbers checked`,
        );
        assert.deepEqual(seen.cut, []);
        assert.ok(seen.tapeRight <= width + 0.5, `tape ends at ${seen.tapeRight}px`);
        assert.deepEqual(
          { venuesCut: seen.venuesCut, venueOverflow: seen.venueOverflow },
          { venuesCut, venueOverflow: ['ellipsis'] },
        );
        if (heatmap) {
          assert.deepEqual(
            { shown: seen.heatmap.shown, note: seen.heatmap.note },
            { shown: fits, note: fits ? '' : 'no room' },
          );
          if (fits) assert.ok(seen.heatmap.width >= 160, `heatmap ${seen.heatmap.width}px wide`);
        }
        // Room goes where it helps: a bid's size stands beside its venue and price, whatever the
        // width, and a wide window widens the tape.
        assert.ok(seen.sizeToPrice <= 120, `${seen.sizeToPrice}px between a size and its price`);
        if (width >= 1600) assert.ok(seen.tapeWidth > 320, `tape ${seen.tapeWidth}px wide`);
      });
    }

    // The page's size as the keys set it, from 100 %: every number whole, the text and the rows
    // scaled, and a wide window's room in the cells and the tape, not between a size and its
    // price. A window that cannot hold the size asked for shows the most it holds and says so.
    // [size asked for, width, height, size shown]
    const sizes = [
      [70, 700, 300, 70],
      [100, 700, 300, 100],
      [200, 700, 300, 100],
      [70, 1600, 1000, 70],
      [100, 1600, 1000, 100],
      [200, 1600, 1000, 200],
      [200, 1100, 700, 157],
    ];
    for (const [[asked, width, height, shown], heatmap] of sizes.flatMap((row) => [
      [row, false],
      [row, true],
    ])) {
      const name = `at ${asked} % in ${width} x ${height}${heatmap ? ' with the heatmap' : ''}`;
      test(`${name} the page shows ${shown} % with every number whole`, async () => {
        const viewer = await busyViewer(open, { width, height }, heatmap);
        await viewer.evaluate((presses) => {
          const key = presses > 0 ? '=' : '-';
          for (let i = 0; i < Math.abs(presses); i++)
            document.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: true, bubbles: true }));
        }, { 70: -3, 100: 0, 200: 5 }[asked]);
        const seen = {
          ...(await viewer.evaluate(numbersOnScreen)),
          ...(await viewer.evaluate(() => {
            const note = document.getElementById('size-note');
            return {
              size: document.getElementById('size-value').textContent,
              note: note.getClientRects().length > 0 ? note.textContent : '',
              font: parseFloat(getComputedStyle(document.body).fontSize),
              row: document.querySelector('#book-body tr').getBoundingClientRect().height,
            };
          })),
        };
        const scale = shown / 100;
        assert.deepEqual(
          { size: seen.size, note: seen.note, cut: seen.cut },
          { size: `${shown} %`, note: shown < asked ? 'max' : '', cut: [] },
        );
        assert.ok(seen.checked.book > 40 && seen.checked.tape > 100, `only ${JSON.stringify(seen.checked)} checked`);
        assert.ok(Math.abs(seen.font - 13 * scale) < 0.01, `text ${seen.font}px`);
        // WebKit draws a line height in whole pixels.
        assert.ok(Math.abs(seen.row - 20 * scale) <= 1, `a row ${seen.row}px high`);
        assert.ok(seen.tapeRight <= width + 0.5, `tape ends at ${seen.tapeRight}px`);
        assert.ok(seen.tapeWidth >= 320 * scale - 0.5, `tape ${seen.tapeWidth}px wide`);
        // Beside the heatmap the book keeps its own narrow width, which the windows above check.
        if (!heatmap) assert.ok(seen.sizeToPrice <= 120 * scale, `${seen.sizeToPrice}px between a size and its price`);
        // The heatmap beside the book where the size leaves it room, no narrower than its narrowest
        // at that size, its axes labelled. By price the venue counts; a sweep's two prices, its
        // count of prints and an outage's row.
        if (seen.heatmap.shown) {
          assert.ok(seen.heatmap.width >= 160 * scale - 0.5, `heatmap ${seen.heatmap.width}px wide`);
          assert.ok(seen.checked.axes >= 4, `only ${seen.checked.axes} axis labels`);
        }
        await everyView(viewer);
        const views = await viewer.evaluate(numbersOnScreen);
        assert.deepEqual(views.cut, [], 'by price, with sweeps and an outage');
        assert.ok(
          views.checked.venueCounts > 20 && views.checked.tapeViews >= 4,
          `only ${JSON.stringify(views.checked)} checked by price, with sweeps and an outage`,
        );
      });
    }

    test('at 700 x 300 a crossed top shows its word whole', async () => {
      const viewer = await busyViewer(open, { width: 700, height: 300 }, true, { cross: 'crossed' });
      assert.equal(await viewer.evaluate(() => document.getElementById('tob-spread').textContent), 'CROSSED');
      assert.deepEqual((await viewer.evaluate(numbersOnScreen)).cut, []);
    });

    test('a long status keeps its end in view, the attempt and the seconds to the next try, and is whole on hover', async () => {
      const viewer = await open({ state: { ...DEFAULT_STATE, symbol: 'AAPL', connected: true } });
      const reason = 'IBKR connect failed: cannot connect to 127.0.0.1:30401: Connection refused';
      await viewer.emit('feed-health', { state: 'reconnecting', reason: reason.repeat(2), attempt: 3, retry_in_s: 30 });
      const seen = await viewer.evaluate(() => {
        const el = document.getElementById('status-text');
        const range = document.createRange();
        range.selectNodeContents(el);
        const text = range.getBoundingClientRect();
        const box = el.getBoundingClientRect();
        // The end, measured in the status's font (WebKit misplaces a range over part of a line
        // that runs right to left), must stand clear of the ellipsis.
        const pen = document.createElement('canvas').getContext('2d');
        const style = getComputedStyle(el);
        pen.font = `${style.fontSize} ${style.fontFamily}`;
        const end = el.textContent.slice(el.textContent.indexOf('(attempt'));
        return {
          clipped: el.scrollWidth > el.clientWidth,
          endInView:
            text.right <= box.right + 0.5 &&
            text.right - pen.measureText(end).width >= box.left + pen.measureText('\u2026').width,
          title: el.title === el.textContent,
        };
      });
      assert.deepEqual(seen, { clipped: true, endInView: true, title: true });
    });

    test('the symbol field shows capitals whatever is typed', async () => {
      const viewer = await open();
      await viewer.type('abat');
      assert.equal(await style(viewer, '#symbol-input', 'text-transform'), 'uppercase');
    });
  });
}
