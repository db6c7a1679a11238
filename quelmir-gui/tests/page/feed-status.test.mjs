// The feed's status as pure state: events in, and the line, dot, dimming, button, countdown and
// next wake out, on a clock the test holds.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { initialFeedStatus, reduceFeedStatus, showFeedStatus } from '../../src/feed-status.js';

const GATEWAY = '127.0.0.1:7497, TWS paper';
const AGE = 'last update 14:02:31 \u00b7 no data for 47 s';
const live = (symbol = 'AAPL') => [
  { type: 'connection', connected: true, symbol, gateway: GATEWAY },
  { type: 'health', report: { state: 'live' }, now: 0 },
];
const health = (report, now = 0) => ({ type: 'health', report, now });
const reconnect = (attempt, seconds, now = 0) =>
  health({ state: 'reconnecting', reason: 'connection lost', attempt, retry_in_s: seconds }, now);

const halt = (state) => ({ type: 'halt', halt: state });

const run = (events) => events.reduce(reduceFeedStatus, initialFeedStatus);

// Each case: the events, then what shows at `now` (0 unless given) with the data's age words.
const cases = [
  {
    name: 'nothing known yet: the page loaded with no feed',
    events: [{ type: 'restored', state: {}, now: 0 }],
    shown: { text: 'Disconnected', dot: 'disconnected', dimmed: true, owned: false, countdown: null },
  },
  {
    name: 'a start-up connect already live when the page loads',
    events: [{ type: 'restored', state: { connected: true, symbol: 'AAPL', health: { state: 'live' } }, now: 0 }],
    shown: { text: 'AAPL', dot: 'connected', dimmed: false, owned: true },
  },
  {
    name: 'the user asks for a symbol: connecting, dimmed, the button stops it',
    events: [{ type: 'connect-asked', symbol: 'MSFT', now: 0 }],
    shown: { text: 'Connecting\u2026', dot: 'stale', dimmed: true, owned: true, feedSymbol: 'MSFT' },
  },
  {
    name: 'live names the symbol and the gateway that answered',
    events: live(),
    shown: { text: `AAPL \u00b7 ${GATEWAY}`, dot: 'connected', dimmed: false, owned: true, countdown: null },
  },
  {
    name: "a future's feed names its contract, while Escape puts back what was typed",
    events: [
      { type: 'connect-asked', symbol: '/ES', now: 0 },
      { type: 'connection', connected: true, symbol: '/ES', instrument: 'ESH7', gateway: GATEWAY },
      { type: 'health', report: { state: 'live' }, now: 0 },
    ],
    shown: { text: `ESH7 \u00b7 ${GATEWAY}`, dot: 'connected', dimmed: false, feedSymbol: '/ES' },
  },
  {
    name: 'a reloaded page names the contract of the feed already live',
    events: [
      {
        type: 'restored',
        state: { connected: true, symbol: '/ES', instrument: 'ESH7', health: { state: 'live' } },
        now: 0,
      },
    ],
    shown: { text: 'ESH7', dot: 'connected', feedSymbol: '/ES' },
  },
  {
    name: 'a stock after a future is named by its symbol again',
    events: [
      { type: 'connection', connected: true, symbol: '/ES', instrument: 'ESH7', gateway: GATEWAY },
      ...live('AAPL'),
    ],
    shown: { text: `AAPL \u00b7 ${GATEWAY}`, feedSymbol: 'AAPL' },
  },
  {
    name: 'connected before the first health report is live',
    events: [{ type: 'connect-asked', symbol: 'AAPL', now: 0 }, live()[0]],
    shown: { text: `AAPL \u00b7 ${GATEWAY}`, dot: 'connected', dimmed: false },
  },
  {
    name: 'stale with a reason, the data still fresh',
    events: [...live(), health({ state: 'stale', reason: 'market data farm is down' })],
    shown: { text: 'Stale: market data farm is down', dot: 'stale', dimmed: true, owned: true },
  },
  {
    name: 'stale with a reason and old data: the age follows the reason',
    events: [...live(), health({ state: 'stale', reason: 'market data farm is down' })],
    age: AGE,
    shown: { text: `Stale: market data farm is down \u00b7 ${AGE}`, dot: 'stale' },
  },
  {
    name: 'a silent link says only how long it has been silent',
    events: [...live(), health({ state: 'stale', reason: 'no data from the gateway' })],
    age: AGE,
    shown: { text: `Stale: ${AGE}`, dot: 'stale', dimmed: true },
  },
  {
    name: 'a silent link before its data is old names the reason',
    events: [...live(), health({ state: 'stale', reason: 'no data from the gateway' })],
    shown: { text: 'Stale: no data from the gateway' },
  },
  {
    name: 'a feed that ended unasked is reconnecting, still the user\u2019s',
    events: [...live(), { type: 'connection', connected: false, symbol: null, gateway: null }, reconnect(2, 5)],
    shown: {
      text: 'Reconnecting: connection lost (attempt 2, next try in 5 s)',
      dot: 'stale',
      dimmed: true,
      owned: true,
      countdown: 5,
    },
  },
  {
    name: 'the countdown rounds up the seconds left',
    events: [reconnect(2, 5)],
    now: 4200,
    shown: { text: 'Reconnecting: connection lost (attempt 2, next try in 1 s)', countdown: 1 },
  },
  {
    name: 'the countdown done: the attempt is under way',
    events: [reconnect(3, 5)],
    now: 5000,
    age: AGE,
    shown: { text: `Reconnecting: connection lost (attempt 3\u2026) \u00b7 ${AGE}`, countdown: null, owned: true },
  },
  {
    name: 'a reconnect with no wait announced tries at once',
    events: [reconnect(1, 0)],
    shown: { text: 'Reconnecting: connection lost (attempt 1\u2026)', countdown: null },
  },
  {
    name: 'a feed the native side gave up on says why, and is no longer the user\u2019s',
    events: [
      { type: 'connect-asked', symbol: 'AAPL', now: 0 },
      health({ state: 'failed', reason: 'gateway refused the connection' }),
    ],
    shown: { text: 'Error: gateway refused the connection', dot: 'disconnected', dimmed: true, owned: false },
  },
  {
    name: 'a refused symbol: the error stays, the start is over',
    events: [
      { type: 'connect-asked', symbol: 'ZZZZ', now: 0 },
      { type: 'connect-failed' },
      { type: 'error', text: 'No security definition has been found for the request' },
    ],
    shown: {
      text: 'Error: No security definition has been found for the request',
      dot: 'disconnected',
      dimmed: true,
      owned: false,
      wakeIn: null,
    },
  },
  {
    name: 'a failed command keeps a running feed live underneath',
    events: [...live(), { type: 'error', text: 'disconnect failed' }],
    shown: { text: 'Error: disconnect failed', dot: 'connected', dimmed: false, owned: true },
  },
  {
    name: 'the next event ends an error',
    events: [...live(), { type: 'error', text: 'disconnect failed' }, health({ state: 'live' })],
    shown: { text: `AAPL \u00b7 ${GATEWAY}`, dot: 'connected' },
  },
  {
    name: 'a disconnect the user asked for loses its amber and dimming at once',
    events: [
      ...live(),
      health({ state: 'stale', reason: 'x' }),
      { type: 'connection', connected: false, symbol: null },
    ],
    shown: { text: 'Disconnected', dot: 'disconnected', dimmed: true, owned: false, feedSymbol: '' },
  },
  {
    name: 'a page loaded while the native side reconnects keeps the symbol for Escape',
    events: [
      {
        type: 'restored',
        state: { connected: false, symbol: 'AAPL', health: { state: 'reconnecting', attempt: 1 } },
        now: 0,
      },
    ],
    shown: { owned: true, feedSymbol: 'AAPL', dot: 'stale' },
  },
  {
    name: 'a halted stock\u2019s feed is still live: the line ends with the halt, at full colour',
    events: [...live(), halt('halted')],
    shown: { text: `AAPL \u00b7 ${GATEWAY} \u00b7 halted`, dot: 'connected', dimmed: false },
  },
  {
    name: 'a volatility halt is named as one',
    events: [...live(), halt('volatility')],
    shown: { text: `AAPL \u00b7 ${GATEWAY} \u00b7 volatility halt`, dot: 'connected' },
  },
  {
    name: 'the halt\u2019s end clears it; a halt IB has not told of adds nothing',
    events: [...live(), halt('halted'), halt('unknown')],
    shown: { text: `AAPL \u00b7 ${GATEWAY}`, dot: 'connected' },
  },
  {
    name: 'a halted stock on a stale feed: the feed\u2019s trouble is the line, and what is shown dims',
    events: [...live(), halt('halted'), health({ state: 'stale', reason: 'market data farm is down' })],
    shown: { text: 'Stale: market data farm is down', dot: 'stale', dimmed: true },
  },
  {
    name: 'a quote\u2019s halt leaves a command\u2019s error in the line',
    events: [...live(), { type: 'error', text: 'disconnect failed' }, halt('halted')],
    shown: { text: 'Error: disconnect failed', dot: 'connected' },
  },
  {
    name: 'another symbol asked for forgets the halt of the one before',
    events: [...live(), halt('halted'), { type: 'connect-asked', symbol: 'MSFT', now: 0 }, ...live('MSFT')],
    shown: { text: `MSFT \u00b7 ${GATEWAY}` },
  },
  {
    name: 'a page loaded during a halt says so from the state\u2019s quote',
    events: [
      {
        type: 'restored',
        state: { connected: true, symbol: 'AAPL', health: { state: 'live' }, quote: { halt: 'halted' } },
        now: 0,
      },
    ],
    shown: { text: 'AAPL \u00b7 halted', dot: 'connected', dimmed: false },
  },
];

test('what the status shows after each run of events', async (t) => {
  for (const { name, events, now = 0, age = null, shown } of cases) {
    await t.test(name, () => {
      const status = run(events);
      const out = { ...showFeedStatus(status, now, age), feedSymbol: status.feedSymbol };
      const picked = Object.fromEntries(Object.keys(shown).map((key) => [key, out[key]]));
      assert.deepEqual(picked, shown);
    });
  }
});

// The status moves with the clock only while stale or reconnecting, waking at the next second of
// the countdown or of the age, and at least every 250 ms.
test('when the status next changes by itself', async (t) => {
  const wakes = [
    { name: 'live never wakes', events: live(), untilAge: 300, wakeIn: null },
    {
      name: 'connecting never wakes',
      events: [{ type: 'connect-asked', symbol: 'A', now: 0 }],
      untilAge: null,
      wakeIn: null,
    },
    {
      name: 'stale with fresh data and no age to come',
      events: [health({ state: 'stale', reason: 'x' })],
      untilAge: null,
      wakeIn: null,
    },
    {
      name: 'stale: at the age\u2019s next second',
      events: [health({ state: 'stale', reason: 'x' })],
      untilAge: 120,
      wakeIn: 120,
    },
    {
      name: 'stale: at least every 250 ms',
      events: [health({ state: 'stale', reason: 'x' })],
      untilAge: 900,
      wakeIn: 250,
    },
    {
      name: 'reconnecting: at the countdown\u2019s next second',
      events: [reconnect(1, 5)],
      now: 4900,
      untilAge: null,
      wakeIn: 100,
    },
    {
      name: 'reconnecting: the sooner of countdown and age',
      events: [reconnect(1, 5)],
      now: 4800,
      untilAge: 50,
      wakeIn: 50,
    },
    {
      name: 'a held error never wakes',
      events: [reconnect(1, 5), { type: 'error', text: 'x' }],
      untilAge: 50,
      wakeIn: null,
    },
  ];
  for (const { name, events, now = 0, untilAge, wakeIn } of wakes) {
    await t.test(name, () => assert.equal(showFeedStatus(run(events), now, null, untilAge).wakeIn, wakeIn));
  }
});

test('the status is a value: an event leaves the state it was given alone', () => {
  const before = run(live());
  const copy = structuredClone(before);
  reduceFeedStatus(before, health({ state: 'stale', reason: 'x' }));
  assert.deepEqual(before, copy);
});
