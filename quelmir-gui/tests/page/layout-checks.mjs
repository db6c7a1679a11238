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
import { DEFAULT_STATE, PAGE_DIR, deepBook, depthUpdate, level, trade } from './harness.mjs';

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
      company_info: { long_name: 'American Battery Technology Company', industry: 'Industrial', category: 'Metal-Diversified' },
    },
    ...options,
  });
  await viewer.emit('depth-update', deepBook(50, 3));
  await viewer.evaluate(() => {
    for (let i = 0; i < 200; i++) {
      const price = 3.1 + ((i * 7) % 5) / 100;
      const time = `14:${String(30 + Math.floor(i / 60)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}`;
      window.__fake.emit('trade-update', { time, price, size: 100 * (1 + (i % 4)), exchange: ['NASDAQ', 'ARCA', 'EDGX'][i % 3] });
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
      const viewer = await filledViewer(open, );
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
    for (const width of [1100, 800, 560]) {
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
      ['#book-container', [['#book-table th', 0, 24], ['#tob-bid', 24, null]]],
      ['#tas-scroll', [['#tas-table th', 0, 24]]],
    ];
    for (const [scroller, pinned] of pinnedCases) {
      test(`${pinned.map(([sel]) => sel).join(' and ')} stay in view while ${scroller} scrolls`, async () => {
        const viewer = await filledViewer(open, );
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

    // [table, proportions of its columns]. The book's seven widths add up to 94%, so the browser
    // scales them up alike and only their proportions are seen.
    const columns = [
      ['#book-table', [14, 12, 18, 6, 18, 12, 14]],
      ['#tas-table', [30, 28, 22, 20]],
    ];
    for (const [table, percents] of columns) {
      test(`${table} columns stand in the proportions ${percents.join(':')} whatever the contents`, async () => {
        const viewer = await filledViewer(open, );
        // Long texts must not widen a column.
        await viewer.emit('trade-update', trade(123456789.123, { exchange: 'A-VERY-LONG-EXCHANGE-NAME', size: 123456789012 }));
        await viewer.emit('depth-update', depthUpdate([level(1, ['A-VERY-LONG-MARKET-MAKER-NAME', 123456789012])], []));
        const widths = await viewer.evaluate(
          (sel) => ({
            table: document.querySelector(sel).getBoundingClientRect().width,
            cells: [...document.querySelectorAll(`${sel} th`)].map((th) => th.getBoundingClientRect().width),
          }),
          table,
        );
        assert.equal(widths.cells.length, percents.length);
        const total = percents.reduce((sum, p) => sum + p, 0);
        widths.cells.forEach((w, i) => {
          const expected = (widths.table * percents[i]) / total;
          assert.ok(Math.abs(w - expected) <= 1, `column ${i + 1}: ${w}px, want ${expected}px`);
        });
      });
    }

    test('the page never scrolls and fills the window exactly', async () => {
      const viewer = await filledViewer(open, );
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
      // The status text gives way; the depth and AOT controls stay whole at the right edge.
      const aot = await rect(viewer, '.aot-label');
      assert.ok(aot.right <= 1100 - 10 + 0.5, `AOT label pushed out to ${aot.right}`);
    });

    // [viewport, case, the depth update's extra fields]: the spread cell holds a number or the word
    // for a locked or crossed top, the longer of the two. At the smallest window the venue names
    // give way.
    const topCases = [
      [{ width: 700, height: 300 }, 'a spread', {}],
      [{ width: 700, height: 300 }, 'a crossed top', { cross: 'crossed' }],
      [{ width: 1100, height: 600 }, 'a spread', {}],
    ];
    for (const [viewport, name, extra] of topCases) {
      const smallest = viewport.width === 700;
      test(`at ${viewport.width} x ${viewport.height} the prices, sizes and ${name} show whole${smallest ? '; venue names end in an ellipsis' : ''}`, async () => {
        const viewer = await open({ viewport, state: { ...DEFAULT_STATE, symbol: 'AAPL', connected: true, depth: 20 } });
        const venues = ['DRCTEDGE', 'NASDAQ', 'IBKRATS'];
        const side = (best, step) =>
          Array.from({ length: 20 }, (_, i) =>
            level(Math.round((best + step * i) * 100) / 100, [venues[i % 3], 99900 - 1000 * i], [venues[(i + 1) % 3], 100]),
          );
        await viewer.emit('depth-update', depthUpdate(side(190.51, -0.01), side(190.53, 0.01), { imbalance: -1, ...extra }));
        const seen = await viewer.evaluate(() => {
          // A cell clips what its text draws past its inner edges.
          const cut = (el) => {
            const range = document.createRange();
            range.selectNodeContents(el);
            const text = range.getBoundingClientRect();
            const left = el.getBoundingClientRect().left + el.clientLeft;
            return el.scrollWidth > el.clientWidth || text.left < left - 0.5 || text.right > left + el.clientWidth + 0.5;
          };
          const cells = (sel) => [...document.querySelectorAll(sel)];
          const numbers = [
            ...cells('#tob-bid, #tob-spread, #tob-ask, #imbalance-pct'),
            ...cells('#book-body td').filter((td) => td.cellIndex !== 1 && td.cellIndex !== 5 && td.textContent !== ''),
          ];
          const venueCells = cells('#book-body td').filter((td) => td.cellIndex === 1 || td.cellIndex === 5);
          return {
            numbers: numbers.length,
            cut: numbers.filter(cut).map((el) => el.textContent),
            venuesCut: venueCells.some(cut),
            venueOverflow: [...new Set(venueCells.map((td) => getComputedStyle(td).textOverflow))],
          };
        });
        assert.ok(seen.numbers > 20, `only ${seen.numbers} numbers on screen`);
        assert.deepEqual(seen.cut, []);
        assert.deepEqual({ venuesCut: seen.venuesCut, venueOverflow: seen.venueOverflow }, { venuesCut: smallest, venueOverflow: ['ellipsis'] });
      });
    }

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
          endInView: text.right <= box.right + 0.5 && text.right - pen.measureText(end).width >= box.left + pen.measureText('\u2026').width,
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
