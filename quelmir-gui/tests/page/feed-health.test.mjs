// The feed's health as the page shows it: the amber dot and its reason, the countdown to the next
// reconnection attempt, the age of the data on screen, the dimmed book, tape and footer, the
// button while reconnecting, and the way back to the plain connected and disconnected looks. The page's clock is fake and stopped, so the
// countdown moves only when a test advances it.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  DEFAULT_STATE,
  connectedStatus,
  deepBook,
  depthUpdate,
  disconnectedStatus,
  level,
  toolbar,
  trade,
} from './harness.mjs';
import { pageFixture } from './fixture.mjs';

const fixture = pageFixture();

const LIVE = { state: 'live', reason: null, attempt: null, retry_in_s: null };
const stale = (reason) => ({ state: 'stale', reason, attempt: null, retry_in_s: null });
const reconnecting = (attempt, retryInS, reason = 'the gateway closed the connection') => ({
  state: 'reconnecting',
  reason,
  attempt,
  retry_in_s: retryInS,
});

const failed = (reason) => ({ state: 'failed', reason, attempt: null, retry_in_s: null });
const TOO_OLD =
  'IBKR connect failed: the gateway speaks API server version 150, but this client needs at least 164; upgrade TWS or IB Gateway';

const GONE = 'the gateway closed the connection';
const waiting = (attempt, seconds) => `Reconnecting: ${GONE} (attempt ${attempt}, next try in ${seconds} s)`;
const trying = (attempt) => `Reconnecting: ${GONE} (attempt ${attempt}\u2026)`;

const BRIGHT = { book: false, tape: false, footer: false };
const DIMMED = { book: true, tape: true, footer: true };
const CONNECTED_LOOK = {
  dot: 'connected',
  status: 'ABAT',
  label: 'Disconnect',
  buttonClass: 'connected',
  disabled: false,
  dimmed: BRIGHT,
};
// Full colour means live: what a stopped feed left on screen is dimmed.
const DISCONNECTED_LOOK = {
  dot: 'disconnected',
  status: 'Disconnected',
  label: 'Connect',
  buttonClass: '',
  disabled: false,
  dimmed: DIMMED,
};
const amber = (status) => ({
  dot: 'stale',
  status,
  label: 'Disconnect',
  buttonClass: 'connected',
  disabled: false,
  dimmed: DIMMED,
});

// The toolbar, and whether the browser draws the book, the tape and the footer with reduced
// opacity.
async function look(viewer) {
  const dimmed = await viewer.page.evaluate(() => {
    const faded = (id) => Number(getComputedStyle(document.getElementById(id)).opacity) < 1;
    return { book: faded('book-container'), tape: faded('tas-panel'), footer: faded('footer') };
  });
  return { ...(await toolbar(viewer)), dimmed };
}

// Connected to ABAT, the clock stopped; with a book and a tape on screen that have just arrived
// unless `data` is false.
async function liveViewer({ data = true } = {}) {
  const viewer = await fixture.open({ clock: true, state: { ...DEFAULT_STATE, symbol: 'ABAT', connected: true } });
  await viewer.stopClock();
  if (data) {
    await viewer.emit('depth-update', deepBook(5, 2));
    await viewer.emit('trade-update', trade(3.1));
  }
  return viewer;
}

// The page's time of day, as the tape writes it (UTC).
const pageTime = (viewer) => viewer.page.evaluate(() => new Date().toISOString().slice(11, 19));

async function emitAll(viewer, events) {
  for (const [event, payload] of events) await viewer.emit(event, payload);
}

const unaskedEnd = (attempt, retryInS) => [
  ['connection-status', disconnectedStatus('ABAT')],
  ['feed-health', reconnecting(attempt, retryInS)],
];

describe('each health state', () => {
  // [what happens, events after a live connection, look afterwards]
  const cases = [
    [
      'IB servers unreachable',
      [['feed-health', stale('IB servers unreachable (1100)')]],
      amber('Stale: IB servers unreachable (1100)'),
    ],
    [
      'a silent gateway',
      [['feed-health', stale('no data from the gateway')]],
      amber('Stale: no data from the gateway'),
    ],
    ['the feed ended, retry pending', unaskedEnd(1, 5), amber(waiting(1, 5))],
    ['the feed ended, attempt running', unaskedEnd(3, 0), amber(trying(3))],
    [
      'connected again but not yet live: the book is still the old one',
      [...unaskedEnd(2, 0), ['connection-status', connectedStatus('ABAT')]],
      amber(trying(2)),
    ],
    [
      'back from reconnecting into a stale feed',
      [
        ...unaskedEnd(1, 0),
        ['connection-status', connectedStatus('ABAT')],
        ['feed-health', stale('market data farm broken (2103)')],
      ],
      amber('Stale: market data farm broken (2103)'),
    ],
    [
      'live after stale',
      [
        ['feed-health', stale('competing live session (10197)')],
        ['feed-health', LIVE],
      ],
      CONNECTED_LOOK,
    ],
    [
      'live after reconnecting',
      [...unaskedEnd(1, 0), ['connection-status', connectedStatus('ABAT')], ['feed-health', LIVE]],
      CONNECTED_LOOK,
    ],
    [
      'the user disconnects while stale',
      [
        ['feed-health', stale('IB servers unreachable (1100)')],
        ['connection-status', disconnectedStatus('ABAT')],
      ],
      DISCONNECTED_LOOK,
    ],
    [
      'the user disconnects while reconnecting',
      [...unaskedEnd(2, 4), ['connection-status', disconnectedStatus('ABAT')]],
      DISCONNECTED_LOOK,
    ],
    [
      'given up after reconnecting: the reason stays in view',
      [...unaskedEnd(2, 0), ['feed-health', failed('error 200: No security definition has been found')]],
      { ...DISCONNECTED_LOOK, status: 'Error: error 200: No security definition has been found' },
    ],
    [
      'a start-up connect begins: nothing shows as live until it is',
      [['feed-health', { state: 'connecting', reason: null, attempt: null, retry_in_s: null }]],
      amber('Connecting\u2026'),
    ],
    [
      'a live report while disconnected',
      [
        ['connection-status', disconnectedStatus('ABAT')],
        ['feed-health', LIVE],
      ],
      DISCONNECTED_LOOK,
    ],
  ];
  for (const [name, events, expected] of cases) {
    test(name, async () => {
      const viewer = await liveViewer();
      await emitAll(viewer, events);
      assert.deepEqual(await look(viewer), expected);
    });
  }

  test('a start-up connect refused for good says why when the page loads', async () => {
    const viewer = await fixture.open({ state: { ...DEFAULT_STATE, symbol: 'ABAT', health: failed(TOO_OLD) } });
    assert.deepEqual(await look(viewer), { ...DISCONNECTED_LOOK, status: `Error: ${TOO_OLD}` });
  });

  test('the amber dot is neither the connected nor the disconnected colour; dimmed data stays legible', async () => {
    const viewer = await liveViewer();
    const dotColour = () =>
      viewer.page.evaluate(() => getComputedStyle(document.getElementById('status-dot')).backgroundColor);
    const connectedColour = await dotColour();
    await viewer.emit('feed-health', stale('IB servers unreachable (1100)'));
    const amberColour = await dotColour();
    await viewer.emit('connection-status', disconnectedStatus('ABAT'));
    const disconnectedColour = await dotColour();
    assert.equal(amberColour, 'rgb(232, 163, 23)');
    assert.equal(new Set([connectedColour, amberColour, disconnectedColour]).size, 3);

    await viewer.emit('feed-health', reconnecting(1, 0));
    const opacities = await viewer.page.evaluate(() =>
      ['book-container', 'tas-panel'].map((id) => Number(getComputedStyle(document.getElementById(id)).opacity)),
    );
    for (const opacity of opacities) assert.ok(opacity >= 0.3 && opacity <= 0.7, `opacity ${opacity}`);
  });

  test('a reason is shown as text, never as markup', async () => {
    const viewer = await liveViewer();
    const markup = '<img src=x onerror="document.title=1"><b>bold</b>';
    await viewer.emit('feed-health', stale(markup));
    assert.equal(await viewer.text('#status-text'), `Stale: ${markup}`);
    await viewer.emit('feed-health', reconnecting(1, 0, markup));
    assert.equal(await viewer.text('#status-text'), `Reconnecting: ${markup} (attempt 1\u2026)`);
    assert.equal(await viewer.page.locator('img, b').count(), 0);
  });
});

// With nothing on screen, so that only the countdown moves; the age of the data has tests below.
describe('countdown to the next attempt', () => {
  // [retry_in_s, [[ms the clock moves on, status afterwards], ...]]
  const cases = [
    [
      3,
      [
        [0, waiting(1, 3)],
        [999, waiting(1, 3)],
        [1, waiting(1, 2)],
        [1000, waiting(1, 1)],
        [1000, trying(1)],
        [5000, trying(1)],
      ],
    ],
    [
      2.4,
      [
        [0, waiting(1, 3)],
        [399, waiting(1, 3)],
        [1, waiting(1, 2)],
        [1000, waiting(1, 1)],
        [1000, trying(1)],
      ],
    ],
    [
      1,
      [
        [0, waiting(1, 1)],
        [1000, trying(1)],
      ],
    ],
  ];
  for (const [retryInS, steps] of cases) {
    test(`from ${retryInS} s: once a second down to the running attempt`, async () => {
      const viewer = await liveViewer({ data: false });
      await emitAll(viewer, unaskedEnd(1, retryInS));
      const seen = [];
      for (const [ms] of steps) {
        await viewer.advanceClock(ms);
        seen.push([ms, await viewer.text('#status-text')]);
      }
      assert.deepEqual(seen, steps);
    });
  }

  test('a new report restarts it from its own figures', async () => {
    const viewer = await liveViewer({ data: false });
    await emitAll(viewer, unaskedEnd(1, 5));
    await viewer.advanceClock(2000);
    assert.equal(await viewer.text('#status-text'), waiting(1, 3));
    await viewer.emit('feed-health', reconnecting(2, 10));
    assert.equal(await viewer.text('#status-text'), waiting(2, 10));
    await viewer.advanceClock(1000);
    assert.equal(await viewer.text('#status-text'), waiting(2, 9));
  });

  test('stops once the feed is live again', async () => {
    const viewer = await liveViewer({ data: false });
    await emitAll(viewer, unaskedEnd(1, 5));
    await viewer.advanceClock(1000);
    await viewer.emit('connection-status', connectedStatus('ABAT'));
    await viewer.emit('feed-health', LIVE);
    await viewer.advanceClock(10_000);
    assert.deepEqual(await look(viewer), CONNECTED_LOOK);
  });
});

describe('the button while reconnecting', () => {
  test('Disconnect stops the retries and leaves the plain disconnected look', async () => {
    const viewer = await liveViewer();
    await emitAll(viewer, unaskedEnd(1, 5));
    await viewer.page.click('#connect-btn');
    assert.deepEqual(await viewer.calls('disconnect'), [{ command: 'disconnect', args: {} }]);
    assert.deepEqual(await viewer.calls('connect'), []);
    await viewer.settle('disconnect');
    await viewer.emit('connection-status', disconnectedStatus('ABAT'));
    await viewer.advanceClock(10_000);
    assert.deepEqual(await look(viewer), DISCONNECTED_LOOK);
  });

  test('a failed Disconnect keeps its error in view until the next report', async () => {
    const viewer = await liveViewer({ data: false });
    await emitAll(viewer, unaskedEnd(1, 5));
    await viewer.page.click('#connect-btn');
    await viewer.fail('disconnect', 'window gone');
    await viewer.advanceClock(2000);
    assert.deepEqual(await look(viewer), amber('Error: window gone'));
    await viewer.emit('feed-health', reconnecting(2, 0));
    assert.equal(await viewer.text('#status-text'), trying(2));
  });

  test('Enter in the symbol field connects afresh, dropping the old feed amber and its countdown', async () => {
    const viewer = await liveViewer();
    await emitAll(viewer, unaskedEnd(1, 5));
    await viewer.page.fill('#symbol-input', 'msft');
    await viewer.page.press('#symbol-input', 'Enter');
    assert.deepEqual(await viewer.calls('connect'), [{ command: 'connect', args: { symbol: 'MSFT' } }]);
    await viewer.advanceClock(2000);
    assert.deepEqual(await look(viewer), { ...amber('Connecting\u2026'), disabled: true });
  });
});

describe('health read at start-up', () => {
  const focused = (viewer) => viewer.page.evaluate(() => document.activeElement.id === 'symbol-input');

  // [reading, get_state reply, look, symbol field focused]
  const cases = [
    [
      'reconnecting after an outage',
      { ...DEFAULT_STATE, symbol: 'ABAT', connected: false, health: reconnecting(4, 0) },
      amber(trying(4)),
      false,
    ],
    [
      'stale',
      { ...DEFAULT_STATE, symbol: 'ABAT', connected: true, health: stale('market data farm broken (2103)') },
      amber('Stale: market data farm broken (2103)'),
      false,
    ],
    ['live', { ...DEFAULT_STATE, symbol: 'ABAT', connected: true, health: LIVE }, CONNECTED_LOOK, false],
    ['no feed yet', { ...DEFAULT_STATE, health: null }, DISCONNECTED_LOOK, true],
  ];
  for (const [name, state, expected, symbolFocused] of cases) {
    test(name, async () => {
      const viewer = await fixture.open({ state });
      assert.deepEqual(await look(viewer), expected);
      assert.equal(await focused(viewer), symbolFocused);
    });
  }

  test('a pending retry counts down from the figure read', async () => {
    const viewer = await fixture.open({
      clock: true,
      state: { ...DEFAULT_STATE, symbol: 'ABAT', health: reconnecting(2, 60) },
    });
    await viewer.stopClock();
    const shown = Number((await viewer.text('#status-text')).match(/next try in (\d+) s/)?.[1]);
    // Loading the page and stopping the clock take some of the seconds already.
    assert.ok(shown >= 30 && shown < 60, `next try in ${shown} s`);
    await viewer.advanceClock(1000);
    assert.equal(await viewer.text('#status-text'), waiting(2, shown - 1));
  });
});

describe('how old the data on screen is', () => {
  const SILENT = stale('no data from the gateway');

  test('a silence counts up each second with no message arriving, and says since when', async () => {
    const viewer = await liveViewer();
    const since = await pageTime(viewer);
    await viewer.advanceClock(12_000);
    await viewer.emit('feed-health', SILENT);
    const seen = [[0, await viewer.text('#status-text')]];
    // [ms the clock moves on]: to 40 s of silence, no event among them.
    for (const ms of [999, 1, 1000, 26_000]) {
      await viewer.advanceClock(ms);
      seen.push([ms, await viewer.text('#status-text')]);
    }
    const silent = (seconds) => `Stale: last update ${since} \u00b7 no data for ${seconds} s`;
    assert.deepEqual(seen, [
      [0, silent(12)],
      [999, silent(12)],
      [1, silent(13)],
      [1000, silent(14)],
      [26_000, silent(40)],
    ]);
    assert.deepEqual((await look(viewer)).dimmed, DIMMED);
  });

  // [what is wrong, events after the data arrived, ms later, status]. The age shows once the data
  // is 2 s old; the reason stays in front of it.
  const cases = [
    [
      'a broken farm, data still fresh',
      [['feed-health', stale('market data farm broken (2103)')]],
      1500,
      () => 'Stale: market data farm broken (2103)',
    ],
    [
      'a broken farm, data 5 s old',
      [['feed-health', stale('market data farm broken (2103)')]],
      5000,
      (since) => `Stale: market data farm broken (2103) \u00b7 last update ${since} \u00b7 no data for 5 s`,
    ],
    [
      'a silent link before any data of this feed',
      [['feed-health', SILENT]],
      5000,
      () => 'Stale: no data from the gateway',
    ],
    [
      'reconnecting after the link died: the count goes on',
      [...unaskedEnd(1, 30)],
      22_000,
      (since) => `${waiting(1, 8)} \u00b7 last update ${since} \u00b7 no data for 22 s`,
    ],
  ];
  for (const [name, events, ms, expected] of cases) {
    test(name, async () => {
      const viewer = await liveViewer({ data: !name.includes('before any data') });
      const since = await pageTime(viewer);
      await emitAll(viewer, events);
      await viewer.advanceClock(ms);
      assert.equal(await viewer.text('#status-text'), expected(since));
    });
  }

  test("new data ends the count at once; a new connect forgets the old feed's data", async () => {
    const viewer = await liveViewer();
    await viewer.emit('feed-health', stale('IB servers unreachable (1100)'));
    await viewer.advanceClock(7000);
    assert.match(await viewer.text('#status-text'), /no data for 7 s/);
    // A snapshot of the same book (its update count unchanged) is the native side redrawing, not
    // news from the gateway.
    await viewer.emit('depth-update', deepBook(5, 2));
    assert.match(await viewer.text('#status-text'), /no data for 7 s/);
    await viewer.emit('depth-update', depthUpdate([level(3.1, ['NSDQ', 100])], []));
    assert.equal(await viewer.text('#status-text'), 'Stale: IB servers unreachable (1100)');
    await viewer.page.fill('#symbol-input', 'msft');
    await viewer.page.press('#symbol-input', 'Enter');
    await viewer.advanceClock(5000);
    await viewer.emit('feed-health', SILENT);
    assert.equal(await viewer.text('#status-text'), 'Stale: no data from the gateway');
  });
});
