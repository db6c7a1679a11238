// What the quote line says of a quote, and what the window tells of the account's access: the
// figures as text (absent ones a dash, never 0), the change's colour, the words of figures that
// are not live, the halt, the venues and the refusals.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { depthRefusal, missingVenues, tapeRefusal, venuesTitle } from '../../src/market-access.js';
import { formatChange, formatChangePercent, haltStatus, haltWords, showQuote } from '../../src/quote.js';

const MINUS = '\u2212';

const LIVE_QUOTE = {
  last: 190.55,
  last_size: 100,
  change: 1.23,
  change_pct: 0.6538,
  volume: 12345678,
  vwap: 190.43215,
  high: 191,
  low: 189.12,
  open: 189.5,
  prior_close: 189.32,
  halt: 'none',
  data_type: 'live',
  reason: null,
};
const NOTHING_YET = Object.fromEntries(Object.keys(LIVE_QUOTE).map((key) => [key, null]));

test('changes are signed both ways with the same width, and no change is unsigned', () => {
  // [function, [value, text]...]
  const tables = [
    [
      formatChange,
      [
        [1.23, '+1.2300'],
        [-1.23, `${MINUS}1.2300`],
        [0, '0.0000'],
        [-0.00001, '0.0000'],
        [0.00006, '+0.0001'],
        [null, '--'],
        [NaN, '--'],
      ],
    ],
    [
      formatChangePercent,
      [
        [0.6538, '+0.65%'],
        [-12.5, `${MINUS}12.50%`],
        [-0.004, '0.00%'],
        [null, '--'],
        [undefined, '--'],
      ],
    ],
  ];
  for (const [format, cases] of tables) {
    for (const [value, text] of cases) assert.equal(format(value), text, `${format.name}(${value})`);
  }
});

test('a live quote: every figure, the change coloured by its sign, open and prior close on hover', () => {
  assert.deepEqual(showQuote(LIVE_QUOTE), {
    figures: {
      last: '190.5500',
      change: '+1.2300',
      changePercent: '+0.65%',
      volume: '12,345,678',
      vwap: '190.4322',
      high: '191.0000',
      low: '189.1200',
    },
    figuresShown: true,
    sign: 'up',
    live: true,
    mark: null,
    title: 'Open 189.5000 \u00b7 Prior close 189.3200',
    halt: null,
  });
});

test("a future's quote: its prices and change with its decimals, its volume in whole contracts", () => {
  const future = {
    ...LIVE_QUOTE,
    last: 6012.5,
    change: -12.75,
    change_pct: -0.21,
    volume: 1234567,
    vwap: 6010.8125,
    high: 6032.75,
    low: 5981.5,
    open: 6007.25,
    prior_close: 6025.25,
  };
  const shown = showQuote(future, 2);
  assert.deepEqual(shown.figures, {
    last: '6012.50',
    change: '\u221212.75',
    changePercent: '\u22120.21%',
    volume: '1,234,567',
    vwap: '6010.81',
    high: '6032.75',
    low: '5981.50',
  });
  assert.equal(shown.title, 'Open 6007.25 \u00b7 Prior close 6025.25');
  assert.equal(shown.sign, 'down');
  // A change that rounds to nothing at the future's decimals is not coloured.
  assert.equal(showQuote({ ...future, change: 0.001, change_pct: 0.0 }, 2).sign, 'flat');
  assert.equal(formatChange(0.25, 0), '0');
  assert.equal(formatChange(1.5, 0), '+2');
});

test('the change colour follows the text shown', () => {
  // [change, change_pct, sign]
  const cases = [
    [-0.5, -0.26, 'down'],
    [0, 0, 'flat'],
    // Rounds to 0.0000: shown and coloured as no change.
    [0.00001, 0.000005, 'flat'],
    // No change from the prior close, but the per cent came.
    [null, -1.2, 'down'],
    [null, null, null],
  ];
  for (const [change, changePct, sign] of cases) {
    assert.equal(showQuote({ ...LIVE_QUOTE, change, change_pct: changePct }).sign, sign, `${change} / ${changePct}`);
  }
});

test('figures IB has not sent are dashes, never 0; before any quote the line is all dashes', () => {
  const nothing = showQuote(NOTHING_YET);
  assert.deepEqual(Object.values(nothing.figures), Array(7).fill('--'));
  assert.equal(nothing.title, 'Open -- \u00b7 Prior close --');
  assert.equal(nothing.sign, null);
  const none = showQuote(null);
  assert.deepEqual(Object.values(none.figures), Array(7).fill('--'));
  assert.deepEqual([none.mark, none.halt, none.sign], [null, null, null]);
  // A volume of 0 shares is a figure, not an absence.
  assert.equal(showQuote({ ...LIVE_QUOTE, volume: 0 }).figures.volume, '0');
});

test('figures that are not live carry their word, with the gateway reason or its meaning on hover', () => {
  const REASON = 'Requested market data is not subscribed. Displaying delayed market data.';
  // [data_type, reason, live, word, title: the reason's, or a pattern of the word's meaning]
  const cases = [
    ['delayed', REASON, false, 'Delayed', `Delayed: ${REASON}`],
    ['delayed', null, false, 'Delayed', /^Delayed: .*delayed/],
    ['delayed-frozen', null, false, 'Delayed, frozen', /^Delayed and frozen: /],
    ['frozen', null, false, 'Frozen', /^Frozen: .*close/],
    [
      'refused',
      'No market data permissions for NASDAQ STK',
      false,
      'No quote',
      /^No quote: No market data permissions/,
    ],
    ['refused', null, false, 'No quote', /refused/],
  ];
  for (const [dataType, reason, live, word, title] of cases) {
    const shown = showQuote({ ...LIVE_QUOTE, data_type: dataType, reason });
    assert.equal(shown.live, live, dataType);
    assert.equal(shown.mark?.word, word, dataType);
    (typeof title === 'string' ? assert.equal : assert.match)(shown.mark.title, title, `${dataType} / ${reason}`);
  }
  assert.equal(showQuote({ ...LIVE_QUOTE, reason: 'ignored' }).mark, null, 'a live quote has no word');
});

test('a refused quote leaves the line empty: no figure, no colour, no hover of figures', () => {
  const shown = showQuote({ ...NOTHING_YET, data_type: 'refused', reason: 'no permissions', last: 5 });
  assert.deepEqual(Object.values(shown.figures), Array(7).fill(''));
  assert.deepEqual([shown.figuresShown, shown.sign, shown.title], [false, null, '']);
});

test('halts: the words across the book and in the status line, none while trading or unknown', () => {
  // [halt, across the book, in the status]
  const cases = [
    ['halted', 'HALTED', 'halted'],
    ['volatility', 'VOLATILITY HALT', 'volatility halt'],
    ['none', null, null],
    ['unknown', null, null],
    [null, null, null],
  ];
  for (const [halt, words, status] of cases) {
    assert.deepEqual([haltWords(halt), haltStatus(halt)], [words, status], String(halt));
    assert.equal(showQuote({ ...LIVE_QUOTE, halt }).halt, words, String(halt));
  }
});

test('the venues of the latest notice on hover, and a marker naming those without depth', () => {
  const access = {
    depth: 'ok',
    depth_reason: null,
    tape: 'ok',
    tape_reason: null,
    venues: { depth: ['ARCA', 'BATS'], top: ['BYX'], need_permissions: ['NASDAQ', 'NYSE'] },
  };
  assert.equal(venuesTitle(access), 'Depth: ARCA, BATS\nTop of book only: BYX\nNeeds permissions: NASDAQ, NYSE');
  assert.equal(missingVenues(access), 'No depth: NASDAQ, NYSE');
  // [venues, title, marker]
  const cases = [
    [{ depth: ['ARCA'], top: [], need_permissions: [] }, 'Depth: ARCA', null],
    [{ depth: [], top: ['IEX', ''], need_permissions: null }, 'Top of book only: IEX', null],
    [null, '', null],
  ];
  for (const [venues, title, marker] of cases) {
    assert.deepEqual([venuesTitle({ ...access, venues }), missingVenues({ ...access, venues })], [title, marker]);
  }
  assert.deepEqual([venuesTitle(null), missingVenues(null)], ['', null], 'nothing told yet');
});

test('a refused stream is said in words, with the gateway reason when there is one', () => {
  // [access, book words, tape words]
  const cases = [
    [
      { depth: 'refused', depth_reason: 'No market depth permissions for NASDAQ', tape: 'ok', tape_reason: null },
      'Depth refused by IB: No market depth permissions for NASDAQ',
      null,
    ],
    [{ depth: 'ok', tape: 'refused', tape_reason: null }, null, 'Trades refused by IB'],
    [
      { depth: 'refused', depth_reason: '', tape: 'refused', tape_reason: 'x' },
      'Depth refused by IB',
      'Trades refused by IB: x',
    ],
    [null, null, null],
  ];
  for (const [access, book, tape] of cases) {
    assert.deepEqual([depthRefusal(access), tapeRefusal(access)], [book, tape], JSON.stringify(access));
  }
});
