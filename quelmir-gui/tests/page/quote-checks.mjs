// The quote line, the halt and what the account may see, checked the same way in Chromium
// (layout.test.mjs) and in WebKitGTK (layout-webkit.test.mjs): events go in as the native side
// sends them, and what the window shows comes out. `open(options)` gives a viewer with
// evaluate(fn, arg) and emit(event, payload).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { COLOURS } from './layout-checks.mjs';
import { DEFAULT_STATE, depthUpdate, fullAccess, level, liveQuote, trade } from './harness.mjs';

const LIVE = { state: 'live', reason: null, attempt: null, retry_in_s: null };
const rgb = (name) => COLOURS[name][1];

// Connected to AAPL and live, with a book on screen.
async function liveViewer(open, state = {}) {
  const viewer = await open({ state: { ...DEFAULT_STATE, symbol: 'AAPL', connected: true, ...state } });
  await viewer.emit('feed-health', LIVE);
  await viewer.emit('depth-update', depthUpdate([level(190.5, ['ARCA', 300])], [level(190.6, ['BATS', 200])]));
  return viewer;
}

// What the quote line, the halt banner, the status and the access show, as a person would read
// them: an element not drawn reads null.
function seen(viewer) {
  return viewer.evaluate(() => {
    const el = (id) => document.getElementById(id);
    const drawn = (id) => el(id).getClientRects().length > 0;
    const text = (id) => (drawn(id) ? el(id).textContent : null);
    const style = (id) => getComputedStyle(el(id));
    const figures = ['last', 'change', 'change-pct', 'volume', 'vwap', 'high', 'low'];
    return {
      figures: figures.map((name) => text(`quote-${name}`)),
      changeColour: style('quote-change').color,
      figureColour: style('quote-last').color,
      figuresTitle: el('quote-figures').title,
      mark: text('quote-mark'),
      markTitle: el('quote-mark').title,
      markColour: style('quote-mark').color,
      halt: text('halt-banner'),
      status: el('status-text').textContent,
      dot: el('status-dot').className,
      dimmed: ['quote-line', 'book-container', 'tas-panel'].filter((id) => Number(style(id).opacity) < 1),
      marker: text('access-marker'),
      exchTitles: [...document.querySelectorAll('#book-table thead th')]
        .filter((th) => th.textContent === 'Exch')
        .map((th) => th.title),
      bookRefusal: text('book-refusal'),
      tapeRefusal: text('tape-refusal'),
      bookRows: el('book-body').rows.length,
      tapeRows: el('tas-body').rows.length,
    };
  });
}

const ALL_DASHES = Array(7).fill('--');

export function quoteTests(open) {
  describe('quote line', () => {
    test('a live quote: every figure above the book, the change coloured by its sign, open and prior close on hover', async () => {
      const viewer = await liveViewer(open);
      assert.deepEqual((await seen(viewer)).figures, ALL_DASHES, 'no quote yet: dashes, never 0');
      await viewer.emit('quote-update', liveQuote());
      const up = await seen(viewer);
      assert.deepEqual(up.figures, [
        '190.5500',
        '+1.2300',
        '+0.65%',
        '123,456,789',
        '190.4321',
        '191.0000',
        '189.1200',
      ]);
      assert.deepEqual([up.changeColour, up.figureColour], [rgb('--bid-color'), rgb('--text-primary')]);
      assert.equal(up.figuresTitle, 'Open 189.5000 \u00b7 Prior close 189.3200');
      assert.deepEqual([up.mark, up.halt, up.dimmed], [null, null, []]);
      const placed = await viewer.evaluate(
        () =>
          document.getElementById('quote-line').getBoundingClientRect().bottom <=
          document.getElementById('book-container').getBoundingClientRect().top,
      );
      assert.ok(placed, 'the quote line stands above the book');
      await viewer.emit('quote-update', liveQuote({ change: -0.4, change_pct: -0.21, volume: null, high: null }));
      const down = await seen(viewer);
      assert.deepEqual(down.figures, ['190.5500', '\u22120.4000', '\u22120.21%', '--', '190.4321', '--', '189.1200']);
      assert.equal(down.changeColour, rgb('--ask-color'));
    });

    test('a halt stands across the book and ends the status line; it clears when trading resumes', async () => {
      const viewer = await liveViewer(open);
      await viewer.emit('quote-update', liveQuote({ halt: 'halted' }));
      const halted = await seen(viewer);
      assert.deepEqual(
        { halt: halted.halt, status: halted.status, dot: halted.dot, dimmed: halted.dimmed },
        { halt: 'HALTED', status: 'AAPL \u00b7 halted', dot: 'connected', dimmed: [] },
        'a live feed of a halted stock stays at full colour',
      );
      const across = await viewer.evaluate(() => {
        const banner = document.getElementById('halt-banner').getBoundingClientRect();
        const book = document.getElementById('book-container').getBoundingClientRect();
        return banner.left <= book.left && banner.right >= book.right && banner.bottom <= book.top;
      });
      assert.ok(across, 'the banner spans the top of the book');
      await viewer.emit('quote-update', liveQuote({ halt: 'volatility' }));
      assert.deepEqual(
        [(await seen(viewer)).halt, (await seen(viewer)).status],
        ['VOLATILITY HALT', 'AAPL \u00b7 volatility halt'],
      );
      await viewer.emit('quote-update', liveQuote({ halt: 'none' }));
      const resumed = await seen(viewer);
      assert.deepEqual([resumed.halt, resumed.status], [null, 'AAPL']);
    });

    test('a halt on a feed that is not live: the status tells the trouble, and the banner dims with the book', async () => {
      const viewer = await liveViewer(open);
      await viewer.emit('quote-update', liveQuote({ halt: 'halted' }));
      await viewer.emit('feed-health', {
        state: 'stale',
        reason: 'market data farm broken',
        attempt: null,
        retry_in_s: null,
      });
      const shown = await seen(viewer);
      assert.equal(shown.status, 'Stale: market data farm broken');
      assert.deepEqual(shown.dimmed, ['quote-line', 'book-container', 'tas-panel']);
      const bannerDimmed = await viewer.evaluate(
        () => Number(getComputedStyle(document.getElementById('halt-banner')).opacity) < 1,
      );
      assert.ok(bannerDimmed);
    });

    // [data_type, reason, word, hover]
    const notLive = [
      ['delayed', 'Displaying delayed market data.', 'Delayed', 'Delayed: Displaying delayed market data.'],
      ['frozen', null, 'Frozen', null],
      ['delayed-frozen', null, 'Delayed, frozen', null],
    ];
    for (const [dataType, reason, word, hover] of notLive) {
      test(`${dataType} figures are marked "${word}", in no live colour, with the reason on hover`, async () => {
        const viewer = await liveViewer(open);
        await viewer.emit('quote-update', liveQuote({ data_type: dataType, reason }));
        const shown = await seen(viewer);
        assert.equal(shown.mark, word);
        if (hover !== null) assert.equal(shown.markTitle, hover);
        else assert.match(shown.markTitle, new RegExp(`^${word.replace(',', '( and)?')}`, 'i'));
        assert.equal(shown.figures[0], '190.5500');
        const liveColours = [rgb('--bid-color'), rgb('--ask-color'), rgb('--text-primary')];
        assert.ok(!liveColours.includes(shown.changeColour), `change drawn ${shown.changeColour}`);
        assert.ok(!liveColours.includes(shown.figureColour), `figures drawn ${shown.figureColour}`);
        assert.equal(shown.markColour, rgb('--stale-color'));
        await viewer.emit('quote-update', liveQuote());
        const back = await seen(viewer);
        assert.deepEqual([back.mark, back.changeColour], [null, rgb('--bid-color')], 'live again');
      });
    }

    test('a refused quote leaves the line empty but for a short word, the reason on hover', async () => {
      const viewer = await liveViewer(open);
      const reason = 'No market data permissions for NASDAQ STK';
      await viewer.emit('quote-update', { ...liveQuote({ data_type: 'refused', reason }), last: null });
      const shown = await seen(viewer);
      assert.deepEqual(shown.figures, Array(7).fill(null));
      assert.deepEqual([shown.mark, shown.markTitle], ['No quote', `No quote: ${reason}`]);
    });
  });

  describe('market access', () => {
    test('the venues on hover of the Exch headers, and a marker naming those without depth', async () => {
      const viewer = await liveViewer(open);
      assert.deepEqual((await seen(viewer)).exchTitles, ['', ''], 'nothing told yet');
      await viewer.emit('market-access', fullAccess());
      const shown = await seen(viewer);
      const venues = 'Depth: ARCA, BATS, IEX\nTop of book only: BYX\nNeeds permissions: NASDAQ, NYSE';
      assert.deepEqual(shown.exchTitles, [venues, venues]);
      assert.equal(shown.marker, 'No depth: NASDAQ, NYSE');
      await viewer.emit('market-access', fullAccess({ venues: { depth: ['ARCA'], top: [], need_permissions: [] } }));
      const all = await seen(viewer);
      assert.deepEqual([all.marker, all.exchTitles[0]], [null, 'Depth: ARCA']);
    });

    test('depth refused: the book says so in words while the tape runs on', async () => {
      const viewer = await open({ state: { ...DEFAULT_STATE, symbol: 'AAPL', connected: true } });
      await viewer.emit('feed-health', LIVE);
      const reason = 'Deep market data is not supported for this combination of security type/exchange';
      await viewer.emit('market-access', fullAccess({ depth: 'refused', depth_reason: reason, venues: null }));
      await viewer.emit('trade-update', trade(190.5));
      await viewer.emit('quote-update', liveQuote());
      const shown = await seen(viewer);
      assert.deepEqual(
        { book: shown.bookRefusal, tape: shown.tapeRefusal, rows: shown.bookRows, trades: shown.tapeRows },
        { book: `Depth refused by IB: ${reason}`, tape: null, rows: 0, trades: 1 },
      );
      assert.equal(shown.figures[0], '190.5500', 'the quote runs on too');
      assert.deepEqual(shown.dimmed, []);
    });

    test('trades refused: the tape says so in words while the book runs on', async () => {
      const viewer = await liveViewer(open);
      await viewer.emit('market-access', fullAccess({ tape: 'refused', tape_reason: null }));
      await viewer.emit('depth-update', depthUpdate([level(190.4, ['ARCA', 300])], [level(190.6, ['BATS', 200])]));
      const shown = await seen(viewer);
      assert.deepEqual(
        { book: shown.bookRefusal, tape: shown.tapeRefusal, rows: shown.bookRows },
        { book: null, tape: 'Trades refused by IB', rows: 1 },
      );
      await viewer.emit('market-access', fullAccess());
      assert.equal((await seen(viewer)).tapeRefusal, null, 'granted again');
    });
  });

  describe('feeds', () => {
    test('a new feed empties the quote line, the halt and the access of the one before', async () => {
      const viewer = await liveViewer(open);
      await viewer.emit('quote-update', liveQuote({ halt: 'halted', data_type: 'delayed' }));
      await viewer.emit('market-access', fullAccess({ depth: 'refused' }));
      await viewer.emit('feed-health', { state: 'connecting', reason: null, attempt: null, retry_in_s: null });
      const shown = await seen(viewer);
      assert.deepEqual(
        { figures: shown.figures, mark: shown.mark, halt: shown.halt, marker: shown.marker },
        { figures: ALL_DASHES, mark: null, halt: null, marker: null },
      );
      assert.deepEqual([shown.exchTitles, shown.bookRefusal, shown.status], [['', ''], null, 'Connecting\u2026']);
    });

    test('a reloaded page shows the quote and the access the feed already told of', async () => {
      const viewer = await open({
        state: {
          ...DEFAULT_STATE,
          symbol: 'AAPL',
          connected: true,
          health: LIVE,
          quote: liveQuote({ halt: 'volatility', data_type: 'delayed' }),
          access: fullAccess(),
        },
      });
      const shown = await seen(viewer);
      assert.deepEqual(
        { last: shown.figures[0], mark: shown.mark, halt: shown.halt, status: shown.status, marker: shown.marker },
        {
          last: '190.5500',
          mark: 'Delayed',
          halt: 'VOLATILITY HALT',
          status: 'AAPL \u00b7 volatility halt',
          marker: 'No depth: NASDAQ, NYSE',
        },
      );
    });
  });
}
