// A future's page, checked the same way in Chromium (layout.test.mjs) and in WebKitGTK
// (layout-webkit.test.mjs): /ES on its March 2027 contract, quoted at quarter points from one
// exchange whose rows name no market maker, with its tape, quote line and heatmap. Prices carry the
// two decimals the native side names, sizes are whole contracts ("ct"), and the book has no Exch
// column.
// `open(options)` gives a viewer with evaluate(fn, arg) and emit(event, payload).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { DEFAULT_STATE, depthUpdate, level, liveQuote } from './harness.mjs';
import { numbersOnScreen } from './layout-checks.mjs';

export const ES_INFO = {
  long_name: 'E-mini S&P 500',
  industry: '',
  category: '',
  contract_month: '202703',
  price_decimals: 2,
  min_tick: 0.25,
  time_zone: 'US/Central',
};

const LIVE = { state: 'live', reason: null, attempt: null, retry_in_s: null };

// `depth` levels a side `step` apart (a quarter point unless told), bid from 6012.25 down and ask
// from a step above it up, from no named venue; the fifth bid level holds a five-digit size. NQ's
// five-digit prices come with `base`.
function quarterBook(depth, base = 6012.25, step = 0.25) {
  const side = (best, apart) =>
    Array.from({ length: depth }, (_, i) => ({
      ...level(best + apart * i, ['', i === 4 ? 12345 : 10 + 3 * i]),
      cumulative_size: 100,
      sweep_price: best + apart * (i + 1),
    }));
  return depthUpdate(side(base, -step), side(base + step, step), {
    update_count: 321,
    bid_total: 9999,
    ask_total: 999,
  });
}

// Connected to /ES, live, with the book (its levels `step` apart), a tape of quarter-point prints,
// a quote and, when asked, three minutes of the heatmap. The company info is `info`'s from the start.
export async function futuresViewer(
  open,
  viewport,
  { heatmap = false, base = 6012.25, step = 0.25, info = ES_INFO } = {},
) {
  const viewer = await open({
    viewport,
    state: { ...DEFAULT_STATE, symbol: '/ES', instrument: 'ESH7', connected: true, depth: 20, company_info: info },
  });
  if (heatmap) await viewer.evaluate(() => document.getElementById('heatmap-checkbox').click());
  await viewer.emit('connection-status', {
    connected: true,
    symbol: '/ES',
    instrument: 'ESH7',
    gateway: '127.0.0.1:4002',
  });
  await viewer.emit('feed-health', LIVE);
  const book = quarterBook(20, base, step);
  await viewer.emit('depth-update', book);
  await viewer.evaluate((at) => {
    for (let i = 0; i < 60; i++) {
      const time = `14:30:${String(i).padStart(2, '0')}`;
      window.__fake.emit('trade-update', { time, price: at + (i % 5) * 0.25, size: 1 + (i % 7), exchange: 'CME' });
    }
  }, base);
  await viewer.emit(
    'quote-update',
    liveQuote({
      last: base + 0.25,
      change: -12.75,
      change_pct: -0.21,
      volume: 1234567,
      vwap: base - 1.5,
      high: base + 20.5,
      low: base - 30.75,
      open: base - 5,
      prior_close: base + 13,
    }),
  );
  if (heatmap) {
    await viewer.evaluate((b) => {
      for (let second = 1; second <= 180; second++) {
        window.__fake.emit('heatmap-column', {
          second,
          bids: b.bids.map((l) => [l.price, l.total_size]),
          asks: b.asks.map((l) => [l.price, l.total_size]),
          best_bid: b.best_bid,
          best_ask: b.best_ask,
          trades: [[b.best_ask, 3, 'buy']],
          live: true,
        });
      }
    }, book);
  }
  return viewer;
}

// The future's page as a trader reads it.
function seen(viewer) {
  return viewer.evaluate(() => {
    const el = (id) => document.getElementById(id);
    const drawn = (node) => node.getClientRects().length > 0;
    const rows = [...el('book-body').rows];
    const rowTexts = (tr) => (tr ? [...tr.cells].filter(drawn).map((td) => td.textContent) : null);
    return {
      company: el('company-info').textContent,
      status: el('status-text').textContent,
      top: ['tob-bid', 'tob-spread', 'tob-ask'].map((id) => el(id).textContent),
      footer: el('spread-display').textContent,
      depth: el('depth-readout').textContent,
      deltaTitle: el('tas-delta').title,
      heads: [...document.querySelectorAll('#book-table thead th')].filter(drawn).map((th) => th.textContent),
      rows: rows.length,
      firstRow: rowTexts(rows[0]),
      fifthRow: rowTexts(rows[4]),
      quote: ['last', 'change', 'volume', 'vwap', 'high', 'low'].map((name) => el(`quote-${name}`).textContent),
      quoteTitle: el('quote-figures').title,
      tapePrices: [...el('tas-body').rows].slice(0, 5).map((tr) => tr.cells[1].textContent),
    };
  });
}

// Hovers the first bid level's price and reads the level panel.
async function levelPanel(viewer) {
  await viewer.hover('#book-body tr:first-child td.bid-price');
  return viewer.evaluate(() =>
    [...document.querySelectorAll('#level-panel > *')]
      .filter((node) => node.getClientRects().length > 0)
      .map((node) => node.textContent),
  );
}

const ES_PAGE = {
  company: 'E-mini S&P 500 \u00b7 Mar 2027',
  status: 'ESH7 \u00b7 127.0.0.1:4002',
  top: ['6012.25', '0.25', '6012.50'],
  footer: 'Spread: 0.25',
  depth: 'Bid 20 lvls: 9,999 ct \u00b7 Ask 20 lvls: 999 ct',
  deltaTitle: 'Contracts bought minus contracts sold since the connect',
  heads: ['Size', 'Bid', '', 'Ask', 'Size'],
  rows: 20,
  firstRow: ['10', '6012.25', '\u2502', '6012.50', '10'],
  fifthRow: ['12345', '6011.25', '\u2502', '6013.50', '12345'],
  quote: ['6012.50', '\u221212.75', '1,234,567', '6010.75', '6032.75', '5981.50'],
  quoteTitle: 'Open 6007.25 \u00b7 Prior close 6025.25',
  tapePrices: ['6013.25', '6013.00', '6012.75', '6012.50', '6012.25'],
};

export function futuresTests(open) {
  describe('a future', () => {
    test('/ES reads by its contract: two decimals, its month, one row a level and no Exch column, by venue and by price', async () => {
      const viewer = await futuresViewer(open, { width: 1100, height: 600 });
      assert.deepEqual(await seen(viewer), ES_PAGE);
      const panelByVenue = await levelPanel(viewer);
      assert.deepEqual(panelByVenue.slice(0, 3), [
        'Bid 6012.25 \u00b7 level 1',
        'Cumulative: 100 ct',
        'Sweep: 6012.00',
      ]);
      await viewer.evaluate(() => {
        document.activeElement.blur();
        document.dispatchEvent(new KeyboardEvent('keydown', { key: 'v', bubbles: true }));
      });
      assert.deepEqual(await seen(viewer), ES_PAGE, 'by price the book looks the same');
      // By price a stock's panel names the venues; a future's has none to name.
      assert.deepEqual(await levelPanel(viewer), panelByVenue);
    });

    test('decimals that come after the figures redraw the book, the quote and the tape with them', async () => {
      const viewer = await open({ state: { ...DEFAULT_STATE, symbol: '/ES', connected: true } });
      await viewer.emit('depth-update', quarterBook(2));
      await viewer.emit('quote-update', liveQuote({ last: 6012.5 }));
      await viewer.emit('trade-update', { time: '14:30:00', price: 6012.5, size: 2, exchange: 'CME' });
      const figures = () =>
        viewer.evaluate(() =>
          ['tob-bid', 'quote-last', 'depth-readout']
            .map((id) => document.getElementById(id).textContent)
            .concat(document.querySelector('#tas-body td:nth-child(2)').textContent),
        );
      assert.deepEqual(await figures(), [
        '6012.2500',
        '6012.5000',
        'Bid 2 lvls: 9,999 sh \u00b7 Ask 2 lvls: 999 sh',
        '6012.5000',
      ]);
      await viewer.emit('company-info', ES_INFO);
      assert.deepEqual(await figures(), [
        '6012.25',
        '6012.50',
        'Bid 2 lvls: 9,999 ct \u00b7 Ask 2 lvls: 999 ct',
        '6012.50',
      ]);
    });

    test('a stock after the future is back to four decimals, its Exch column and its venues', async () => {
      const viewer = await futuresViewer(open, { width: 1100, height: 600 });
      await viewer.emit('feed-health', { state: 'connecting', reason: null, attempt: null, retry_in_s: null });
      await viewer.emit('connection-status', { connected: true, symbol: 'AAPL', gateway: '127.0.0.1:4002' });
      await viewer.emit('feed-health', LIVE);
      await viewer.emit('company-info', { long_name: 'APPLE INC', industry: 'Technology', category: 'Computers' });
      await viewer.emit('depth-update', depthUpdate([level(190.5, ['ARCA', 300])], [level(190.6, ['BATS', 200])]));
      const page = await seen(viewer);
      assert.deepEqual(
        {
          company: page.company,
          status: page.status,
          top: page.top,
          depth: page.depth,
          deltaTitle: page.deltaTitle,
          heads: page.heads,
          firstRow: page.firstRow,
        },
        {
          company: 'APPLE INC | Technology / Computers',
          status: 'AAPL \u00b7 127.0.0.1:4002',
          top: ['190.5000', '0.1000', '190.6000'],
          depth: 'Bid 1 lvls: -- sh \u00b7 Ask 1 lvls: -- sh',
          deltaTitle: 'Shares bought minus shares sold since the connect',
          heads: ['Size', 'Exch', 'Bid', '', 'Ask', 'Exch', 'Size'],
          firstRow: ['300', 'ARCA', '190.5000', '\u2502', '190.6000', 'BATS', '200'],
        },
      );
    });

    test('the heatmap keys its rows by the quarter point: its price labels fall on the grid, written with two decimals', async () => {
      const viewer = await futuresViewer(open, { width: 1100, height: 600 }, { heatmap: true });
      const labels = await viewer.evaluate(() =>
        [...document.querySelectorAll('#heatmap-prices span')].map((span) => span.textContent),
      );
      assert.ok(labels.length >= 3, `labels ${JSON.stringify(labels)}`);
      for (const label of labels) {
        assert.match(label, /^\d{4}\.\d{2}$/);
        assert.equal((Number(label) * 4) % 1, 0, `${label} is off the quarter-point grid`);
      }
      // Neighbouring labels are a whole number of rows apart, and the rows are a quarter point
      // each: a cent grid would space ES's twenty levels 25 rows apart and label cents.
      const gaps = labels.slice(1).map((label, i) => Math.round((Number(labels[i]) - Number(label)) * 100));
      assert.ok(
        gaps.every((gap) => gap > 0 && gap % 25 === 0),
        `gaps ${JSON.stringify(gaps)} in cents`,
      );
    });

    // The book of a thin market may rest every other tick: its prices alone would make rows of
    // half points, where the contract's tick makes rows of quarters.
    // [case, info from the start, info after three minutes of columns, price step of a row]
    const { min_tick: _tick, ...untickedInfo } = ES_INFO;
    const halfPointBooks = [
      ['the tick of the info', ES_INFO, null, 0.25],
      ['no tick: the book teaches the step', untickedInfo, null, 0.5],
      ['a tick of zero is none', { ...ES_INFO, min_tick: 0 }, null, 0.5],
      ['a tick that comes late', untickedInfo, ES_INFO, 0.25],
    ];
    for (const [name, info, later, step] of halfPointBooks) {
      test(`a book resting every half point, ${name}: the heatmap's rows are ${step} apart`, async () => {
        const viewer = await futuresViewer(open, { width: 1100, height: 600 }, { heatmap: true, step: 0.5, info });
        if (later) await viewer.emit('company-info', later);
        // The prices the readout names from the plot's top to its bottom, one CSS pixel at a time.
        const prices = await viewer.evaluate(() => {
          const canvas = document.getElementById('heatmap-canvas');
          const readout = document.getElementById('heatmap-readout');
          const box = canvas.getBoundingClientRect();
          const named = [];
          for (let y = 0.5; y < box.height; y++) {
            canvas.dispatchEvent(
              new MouseEvent('mousemove', { clientX: box.right - 1, clientY: box.top + y, bubbles: true }),
            );
            const price = readout.textContent.split(' \u00b7 ')[0];
            if (named[named.length - 1] !== price) named.push(price);
          }
          return named;
        });
        assert.ok(prices.length >= 10, `rows ${JSON.stringify(prices)}`);
        for (const price of prices) assert.match(price, /^\d{4}\.\d{2}$/);
        const gaps = new Set(prices.slice(1).map((price, i) => Math.round((Number(prices[i]) - Number(price)) * 100)));
        assert.deepEqual([...gaps], [Math.round(step * 100)], `rows ${JSON.stringify(prices)}`);
      });
    }

    // [width, height, heatmap, base price]: ES's four-digit and NQ's five-digit prices.
    const windows = [
      [700, 300, false, 6012.25],
      [700, 300, false, 21234.75],
      [700, 300, true, 21234.75],
      [1100, 700, true, 21234.75],
    ];
    for (const [width, height, heatmap, base] of windows) {
      test(`at ${width} x ${height}${heatmap ? ' with the heatmap' : ''} every number of a future at ${base} shows whole`, async () => {
        const viewer = await futuresViewer(open, { width, height }, { heatmap, base });
        const shown = await viewer.evaluate(numbersOnScreen);
        assert.ok(shown.checked.book > 20 && shown.checked.quote === 7, JSON.stringify(shown.checked));
        assert.equal(shown.checked.venueCounts, 0);
        assert.deepEqual(shown.cut, []);
      });
    }
  });
}
