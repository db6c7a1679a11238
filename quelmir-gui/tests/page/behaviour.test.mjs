// The page's reactions to the user and to the native side: start-up, connect, disconnect, depth,
// the page's size, always-on-top, close, connection status and company information.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  DEFAULT_STATE,
  connectedStatus,
  depthUpdate,
  disconnectedStatus,
  fullAccess,
  level,
  liveQuote,
  toolbar,
  trade,
} from './harness.mjs';
import { pageFixture } from './fixture.mjs';

const fixture = pageFixture();

const focusedId = (viewer) => viewer.page.evaluate(() => document.activeElement.id);
const blurSymbol = (viewer) => viewer.page.evaluate(() => document.activeElement.blur());

async function connectedViewer(symbol = 'ABAT') {
  const viewer = await fixture.open({ state: { ...DEFAULT_STATE, symbol, connected: true } });
  assert.equal((await toolbar(viewer)).label, 'Disconnect');
  return viewer;
}

describe('start-up', () => {
  test('a fresh state leaves the initial page and focuses the symbol field', async () => {
    const viewer = await fixture.open();
    const page = await viewer.page.evaluate(() => ({
      title: document.title,
      symbol: document.getElementById('symbol-input').value,
      placeholder: document.getElementById('symbol-input').placeholder,
      slider: document.getElementById('depth-slider').value,
      depth: document.getElementById('depth-value').textContent,
      aot: document.getElementById('aot-checkbox').checked,
      company: document.getElementById('company-info').textContent,
      tob: ['tob-bid', 'tob-spread', 'tob-ask'].map((id) => document.getElementById(id).textContent),
      bookRows: document.getElementById('book-body').rows.length,
      tasRows: document.getElementById('tas-body').rows.length,
      spread: document.getElementById('spread-display').textContent,
      updates: document.getElementById('update-count').textContent,
      header: [...document.querySelectorAll('#book-table th')].map((th) => `${th.textContent}:${th.className}`),
      tasHeader: document.getElementById('tas-header').textContent,
    }));
    assert.deepEqual(page, {
      title: 'Orderstack',
      symbol: '',
      placeholder: 'ABAT',
      slider: '7',
      depth: '7',
      aot: false,
      company: '',
      tob: ['--', '--', '--'],
      bookRows: 0,
      tasRows: 0,
      spread: 'Spread: --',
      updates: 'Updates: 0',
      header: [
        'Size:bid-side',
        'Exch:bid-side',
        'Bid:bid-side',
        ':sep-col',
        'Ask:ask-side',
        'Exch:ask-side',
        'Size:ask-side',
      ],
      tasHeader: 'Time & Sales\u0394 0',
    });
    assert.deepEqual(await toolbar(viewer), {
      dot: 'disconnected',
      status: 'Disconnected',
      label: 'Connect',
      buttonClass: '',
      disabled: false,
    });
    assert.equal(await focusedId(viewer), 'symbol-input');
    assert.deepEqual(await viewer.calls(), [{ command: 'get_state', args: {} }]);
  });

  test('a connected state shows the symbol, the depth and the company, and leaves the focus alone', async () => {
    const viewer = await fixture.open({
      state: {
        symbol: 'ABAT',
        connected: true,
        depth: 12,
        ibkr_rows: 17,
        company_info: { long_name: 'American Battery Technology', industry: 'Industrial', category: 'Metals' },
      },
    });
    assert.deepEqual(await toolbar(viewer), {
      dot: 'connected',
      status: 'ABAT',
      label: 'Disconnect',
      buttonClass: 'connected',
      disabled: false,
    });
    assert.equal(await viewer.page.inputValue('#symbol-input'), 'ABAT');
    assert.equal(await viewer.page.inputValue('#depth-slider'), '12');
    assert.equal(await viewer.text('#depth-value'), '12');
    assert.equal(await viewer.text('#company-info'), 'American Battery Technology | Industrial / Metals');
    assert.notEqual(await focusedId(viewer), 'symbol-input');
  });

  test('a connected state without a symbol reads "Connected"', async () => {
    const viewer = await fixture.open({ state: { ...DEFAULT_STATE, symbol: '', connected: true } });
    assert.equal((await toolbar(viewer)).status, 'Connected');
  });

  test('a disconnected state keeps the last symbol and company line and focuses the field', async () => {
    const viewer = await fixture.open({
      state: { ...DEFAULT_STATE, symbol: 'MSFT', company_info: { long_name: 'Microsoft', industry: '', category: '' } },
    });
    assert.equal(await viewer.page.inputValue('#symbol-input'), 'MSFT');
    assert.equal(await viewer.text('#company-info'), 'Microsoft');
    assert.equal((await toolbar(viewer)).status, 'Disconnected');
    assert.equal(await focusedId(viewer), 'symbol-input');
  });

  for (const [depth, slider] of [
    [0, '1'],
    [1, '1'],
    [50, '50'],
    [51, '50'],
    [400, '50'],
  ]) {
    test(`depth ${depth} rests the slider at ${slider} and shows the number as received`, async () => {
      const viewer = await fixture.open({ state: { ...DEFAULT_STATE, depth } });
      assert.equal(await viewer.page.inputValue('#depth-slider'), slider);
      assert.equal(await viewer.text('#depth-value'), String(depth));
    });
  }

  // A command line not taken as written is said in the window until dismissed; the feed the
  // native side started for its symbol goes on beside it.
  test('a command line that was not understood is said under the toolbar until dismissed', async () => {
    const notice = (viewer) =>
      viewer.page.evaluate(() => {
        const strip = document.getElementById('start-up-notice');
        return { shown: strip.getBoundingClientRect().height > 0, text: strip.textContent.replace('\u00d7', '') };
      });
    assert.deepEqual(await notice(await fixture.open()), { shown: false, text: '' });
    const said = 'Unknown option --prot; starting with defaults for everything but the symbol AAPL';
    const viewer = await fixture.open({
      state: { ...DEFAULT_STATE, symbol: 'AAPL', health: { state: 'connecting' }, command_line: said },
    });
    assert.deepEqual(await notice(viewer), { shown: true, text: `Command line: ${said}` });
    assert.equal((await toolbar(viewer)).status, 'Connecting\u2026');
    await viewer.page.click('#start-up-notice-close');
    assert.deepEqual((await notice(viewer)).shown, false);
  });

  test('a failing get_state is logged and leaves the initial page with the focus in the field', async () => {
    const viewer = await fixture.open({ getStateError: 'state unavailable' });
    await viewer.page.waitForFunction(() => document.activeElement.id === 'symbol-input');
    const errors = viewer.log.filter((entry) => entry.type === 'error');
    assert.equal(errors.length, 1);
    assert.match(errors[0].text, /^init failed:.*state unavailable/);
    assert.equal((await toolbar(viewer)).status, 'Disconnected');
    assert.equal(await viewer.text('#depth-value'), '7');
    assert.equal(await viewer.page.inputValue('#symbol-input'), '');
  });
});

describe('connect', () => {
  for (const typed of ['', '   ', '\t \t']) {
    test(`a blank symbol field (${JSON.stringify(typed)}) sends nothing and changes nothing`, async () => {
      const viewer = await fixture.open();
      await viewer.page.fill('#symbol-input', typed);
      await viewer.page.click('#connect-btn');
      await viewer.page.press('#symbol-input', 'Enter');
      await viewer.flush();
      assert.deepEqual(await viewer.calls('connect'), []);
      assert.deepEqual(await toolbar(viewer), {
        dot: 'disconnected',
        status: 'Disconnected',
        label: 'Connect',
        buttonClass: '',
        disabled: false,
      });
    });
  }

  test('lower case with blanks is sent and shown trimmed in capitals; success waits for the status event', async () => {
    const viewer = await fixture.open();
    await viewer.page.fill('#symbol-input', '  abat \t');
    await viewer.page.click('#connect-btn');
    assert.deepEqual(await viewer.calls('connect'), [{ command: 'connect', args: { symbol: 'ABAT' } }]);
    assert.equal(await viewer.page.inputValue('#symbol-input'), 'ABAT');
    assert.deepEqual(await toolbar(viewer), {
      dot: 'stale',
      status: 'Connecting\u2026',
      label: 'Disconnect',
      buttonClass: 'connected',
      disabled: true,
    });

    await viewer.settle('connect');
    await viewer.flush();
    assert.equal((await toolbar(viewer)).disabled, true, 'the button waits for connection-status');

    await viewer.emit('connection-status', connectedStatus('ABAT'));
    assert.deepEqual(await toolbar(viewer), {
      dot: 'connected',
      status: 'ABAT',
      label: 'Disconnect',
      buttonClass: 'connected',
      disabled: false,
    });
  });

  test('a failed connect shows the error and enables the button again', async () => {
    const viewer = await fixture.open();
    await viewer.page.fill('#symbol-input', 'zzzz');
    await viewer.page.press('#symbol-input', 'Enter');
    await viewer.waitForCalls('connect', 1);
    await viewer.fail('connect', 'No security definition has been found for the request');
    await viewer.waitForText('#status-text', 'Error: No security definition has been found for the request');
    assert.deepEqual(await toolbar(viewer), {
      dot: 'disconnected',
      status: 'Error: No security definition has been found for the request',
      label: 'Connect',
      buttonClass: '',
      disabled: false,
    });
  });

  test('a connection-status event arriving before the connect result enables the button', async () => {
    const viewer = await fixture.open();
    await viewer.page.fill('#symbol-input', 'ABAT');
    await viewer.page.click('#connect-btn');
    await viewer.emit('connection-status', connectedStatus('ABAT'));
    assert.equal((await toolbar(viewer)).disabled, false);
    await viewer.settle('connect');
    await viewer.flush();
    assert.deepEqual(await toolbar(viewer), {
      dot: 'connected',
      status: 'ABAT',
      label: 'Disconnect',
      buttonClass: 'connected',
      disabled: false,
    });
  });

  test('Enter while connected connects to the field symbol and keeps the Disconnect label', async () => {
    const viewer = await connectedViewer('ABAT');
    await viewer.page.fill('#symbol-input', 'msft');
    await viewer.page.press('#symbol-input', 'Enter');
    assert.deepEqual(await viewer.calls('connect'), [{ command: 'connect', args: { symbol: 'MSFT' } }]);
    assert.deepEqual(await viewer.calls('disconnect'), []);
    const bar = await toolbar(viewer);
    assert.equal(bar.label, 'Disconnect');
    assert.equal(bar.status, 'Connecting\u2026');
  });

  test('connect empties the tape and forgets the last trade price', async () => {
    const viewer = await fixture.open();
    await viewer.emit('trade-update', trade(10));
    await viewer.emit('trade-update', trade(11));
    await viewer.page.fill('#symbol-input', 'ABAT');
    await viewer.page.click('#connect-btn');
    assert.equal((await viewer.rows('#tas-body')).length, 0);
    await viewer.emit('trade-update', trade(12));
    const [row] = await viewer.rows('#tas-body');
    assert.equal(row.cells[1].className, 'tas-flat', 'the first trade after a connect has nothing to compare with');
  });

  test('status events alone (a reconnect by the native side) keep the tape and the last price', async () => {
    const viewer = await connectedViewer('ABAT');
    await viewer.emit('trade-update', trade(10));
    await viewer.emit('connection-status', disconnectedStatus('ABAT'));
    await viewer.emit('connection-status', connectedStatus('ABAT'));
    await viewer.emit('trade-update', trade(10.5));
    const rows = await viewer.rows('#tas-body');
    assert.equal(rows.length, 2);
    assert.equal(rows[0].cells[1].className, 'tas-up');
  });
});

// Every event comes with its feed's number; the fake native side starts a new feed with each
// connect and disconnect, as the native side does.
describe('an event belongs to the feed that sent it', () => {
  const LIVE = { state: 'live', reason: null, attempt: null, retry_in_s: null };
  const CONNECTING = { state: 'connecting', reason: null, attempt: null, retry_in_s: null };
  const tapePrices = async (viewer) =>
    (await viewer.rows('#tas-body')).map((row) => (row.className === 'tas-outage' ? 'outage' : row.cells[1].text));
  const tapeMeasures = async (viewer) => ({
    speed: await viewer.text('#tas-speed'),
    delta: await viewer.text('#tas-delta'),
  });

  // ABAT live as feed 1, its book and two trades on screen.
  async function abatOnScreen() {
    const viewer = await connectedViewer('ABAT');
    await viewer.emit('depth-update', depthUpdate([level(3.1, ['NSDQ', 100])], [level(3.12, ['ARCA', 200])]), 1);
    await viewer.emit('trade-update', { ...trade(3.1), delta: -100 }, 1);
    await viewer.emit('trade-update', { ...trade(3.12), delta: 0 }, 1);
    return viewer;
  }

  test("a switch under a busy feed: nothing the old feed still sends is drawn as the new one's", async () => {
    const viewer = await abatOnScreen();
    await viewer.page.fill('#symbol-input', 'msft');
    await viewer.page.press('#symbol-input', 'Enter');
    // ABAT's last trades, a snapshot and its end were on their way when the user pressed Enter.
    await viewer.emit('trade-update', { ...trade(3.11, { size: 4300 }), delta: -4300 }, 1);
    await viewer.emit('depth-update', depthUpdate([level(3.09, ['NSDQ', 100])], [level(3.11, ['ARCA', 200])]), 1);
    await viewer.emit('connection-status', disconnectedStatus('ABAT'), 1);
    assert.deepEqual(await tapePrices(viewer), []);
    assert.equal(await viewer.text('#tob-bid'), '3.1000', 'the old book stays as it was, dimmed');
    assert.equal((await toolbar(viewer)).status, 'Connecting\u2026');

    await viewer.emit('feed-health', CONNECTING);
    await viewer.emit('depth-update', depthUpdate([], []));
    await viewer.emit('connection-status', connectedStatus('MSFT'));
    await viewer.emit('feed-health', LIVE);
    await viewer.emit('trade-update', { ...trade(412.25), delta: 100 });
    await viewer.emit('trade-update', { ...trade(3.13), delta: 0 }, 1);
    assert.deepEqual(await tapePrices(viewer), ['412.2500']);
    const [row] = await viewer.rows('#tas-body');
    assert.equal(row.cells[1].className, 'tas-flat', 'the first print of the new symbol has nothing to compare with');
    assert.deepEqual(await tapeMeasures(viewer), { speed: '0.1 tr/s \u00b7 10 sh/s', delta: '\u0394 +100' });
    assert.deepEqual(await toolbar(viewer), {
      dot: 'connected',
      status: 'MSFT',
      label: 'Disconnect',
      buttonClass: 'connected',
      disabled: false,
    });
  });

  test("a switch: the old symbol's quote, halt and access go at once, and what its feed still sends of them is dropped", async () => {
    const viewer = await abatOnScreen();
    await viewer.emit('quote-update', liveQuote({ last: 3.1, halt: 'halted' }), 1);
    await viewer.emit('market-access', fullAccess({ depth: 'refused', depth_reason: 'no permissions' }), 1);
    await viewer.page.fill('#symbol-input', 'msft');
    await viewer.page.press('#symbol-input', 'Enter');
    const quoteShown = () =>
      viewer.page.evaluate(() =>
        ['quote-last', 'halt-banner', 'access-marker', 'book-refusal'].map((id) => {
          const el = document.getElementById(id);
          return el.getClientRects().length > 0 ? el.textContent : null;
        }),
      );
    assert.deepEqual(await quoteShown(), ['--', null, null, null]);
    await viewer.emit('quote-update', liveQuote({ last: 3.11, halt: 'halted' }), 1);
    await viewer.emit('market-access', fullAccess(), 1);
    assert.deepEqual(await quoteShown(), ['--', null, null, null], 'the old feed is heard no more');

    await viewer.emit('feed-health', CONNECTING);
    await viewer.emit('connection-status', connectedStatus('MSFT'));
    await viewer.emit('feed-health', LIVE);
    await viewer.emit('quote-update', liveQuote({ last: 412.25 }));
    assert.deepEqual(await quoteShown(), ['412.2500', null, null, null]);
    assert.equal((await toolbar(viewer)).status, 'MSFT');
  });

  test('a feed started elsewhere (the start-up connect) empties the tape at its first word', async () => {
    const viewer = await abatOnScreen();
    await viewer.emit(
      'company-info',
      { long_name: 'AMERICAN BATTERY TECHNOLOGY', industry: 'Industrial', category: 'Batteries' },
      1,
    );
    await viewer.emit('feed-health', CONNECTING, 2);
    await viewer.emit('trade-update', trade(3.2), 1);
    assert.deepEqual(await tapePrices(viewer), []);
    assert.equal(await viewer.text('#company-info'), '');
    assert.deepEqual(await tapeMeasures(viewer), { speed: '', delta: '\u0394 0' });
  });

  test("a reconnect keeps the tape of its symbol; the ended feed's late events are dropped", async () => {
    const viewer = await abatOnScreen();
    await viewer.emit(
      'feed-health',
      { state: 'reconnecting', reason: 'the gateway closed the connection', attempt: 1, retry_in_s: 2 },
      1,
    );
    await viewer.emit('depth-update', depthUpdate([], []), 2);
    await viewer.emit('connection-status', connectedStatus('ABAT'), 2);
    await viewer.emit('feed-health', LIVE, 2);
    await viewer.emit('trade-update', trade(3.15), 2);
    await viewer.emit('trade-update', trade(3.0), 1);
    await viewer.emit('connection-status', disconnectedStatus('ABAT'), 1);
    // The time the feed was not live stands between the prints before and after it.
    assert.deepEqual(await tapePrices(viewer), ['3.1500', 'outage', '3.1200', '3.1000']);
    assert.equal((await viewer.rows('#tas-body'))[0].cells[1].className, 'tas-up');
    assert.equal((await toolbar(viewer)).dot, 'connected');
  });

  test('after Disconnect nothing of the stopped feed is drawn', async () => {
    const viewer = await abatOnScreen();
    await viewer.page.click('#connect-btn');
    await viewer.settle('disconnect');
    await viewer.emit('connection-status', disconnectedStatus('ABAT'));
    await viewer.emit('trade-update', trade(3.2), 1);
    await viewer.emit('depth-update', depthUpdate([level(3.0, ['NSDQ', 100])], []), 1);
    assert.deepEqual(await tapePrices(viewer), ['3.1200', '3.1000']);
    assert.equal(await viewer.text('#tob-bid'), '3.1000');
    assert.equal((await toolbar(viewer)).status, 'Disconnected');
  });
});

describe('disconnect', () => {
  test('success keeps the look until the status event arrives', async () => {
    const viewer = await connectedViewer('ABAT');
    await viewer.page.click('#connect-btn');
    assert.deepEqual(await viewer.calls('disconnect'), [{ command: 'disconnect', args: {} }]);
    assert.equal((await toolbar(viewer)).disabled, true);

    await viewer.settle('disconnect');
    await viewer.page.waitForFunction(() => !document.getElementById('connect-btn').disabled);
    assert.deepEqual(await toolbar(viewer), {
      dot: 'connected',
      status: 'ABAT',
      label: 'Disconnect',
      buttonClass: 'connected',
      disabled: false,
    });

    await viewer.emit('connection-status', disconnectedStatus('ABAT'));
    assert.deepEqual(await toolbar(viewer), {
      dot: 'disconnected',
      status: 'Disconnected',
      label: 'Connect',
      buttonClass: '',
      disabled: false,
    });
    assert.deepEqual(await viewer.calls('connect'), []);
  });

  test('failure shows the error and enables the button again', async () => {
    const viewer = await connectedViewer('ABAT');
    await viewer.page.click('#connect-btn');
    await viewer.fail('disconnect', 'window gone');
    await viewer.waitForText('#status-text', 'Error: window gone');
    const bar = await toolbar(viewer);
    assert.equal(bar.disabled, false);
    assert.equal(bar.label, 'Disconnect');
  });

  test('the book, top of book and footer survive a disconnect', async () => {
    const viewer = await connectedViewer('ABAT');
    await viewer.emit('depth-update', depthUpdate([level(1.5, ['ARCA', 100])], [], { update_count: 3 }));
    await viewer.emit('connection-status', disconnectedStatus('ABAT'));
    assert.equal((await viewer.rows('#book-body')).length, 1);
    assert.equal(await viewer.text('#tob-bid'), '1.5000');
    assert.equal(await viewer.text('#update-count'), 'Updates: 3');
  });
});

describe('connection-status event', () => {
  for (const symbol of [null, '']) {
    test(`connected with symbol ${JSON.stringify(symbol)} reads "Connected"`, async () => {
      const viewer = await fixture.open();
      await viewer.emit('connection-status', connectedStatus(symbol));
      assert.equal((await toolbar(viewer)).status, 'Connected');
    });
  }

  test('a missing symbol field reads "Connected"', async () => {
    const viewer = await fixture.open();
    await viewer.emit('connection-status', { connected: true, ibkr_rows: 10 });
    assert.equal((await toolbar(viewer)).status, 'Connected');
  });

  test('the gateway that answered stands beside the symbol until the feed is disconnected', async () => {
    const viewer = await fixture.open();
    await viewer.emit('connection-status', { ...connectedStatus('AAPL'), gateway: '127.0.0.1:7497, TWS paper' });
    assert.equal((await toolbar(viewer)).status, 'AAPL \u00b7 127.0.0.1:7497, TWS paper');
    await viewer.emit('connection-status', { ...disconnectedStatus('AAPL'), gateway: null });
    assert.equal((await toolbar(viewer)).status, 'Disconnected');
    await viewer.emit('connection-status', connectedStatus('MSFT'));
    assert.equal((await toolbar(viewer)).status, 'MSFT');
  });
});

describe('company rule', () => {
  const cases = [
    [{ long_name: 'Apple Inc', industry: '', category: '' }, 'Apple Inc'],
    [{ long_name: 'Apple Inc', industry: '', category: 'Computers' }, 'Apple Inc |  / Computers'],
    [{ long_name: 'Apple Inc', industry: 'Technology', category: '' }, 'Apple Inc | Technology / '],
    [{ long_name: 'Apple Inc', industry: 'Technology', category: 'Computers' }, 'Apple Inc | Technology / Computers'],
    [{ long_name: '', industry: '', category: '' }, ''],
    [{ long_name: ' A  &  B ', industry: ' x ', category: ' y ' }, ' A  &  B  |  x  /  y '],
  ];
  for (const [info, expected] of cases) {
    test(`${JSON.stringify(info)} reads ${JSON.stringify(expected)}`, async () => {
      const viewer = await fixture.open();
      await viewer.emit('company-info', info);
      assert.equal(await viewer.text('#company-info'), expected);
    });
  }

  test('the strip keeps its text across a disconnect and a reconnection, never across a new connect', async () => {
    const viewer = await connectedViewer('ABAT');
    await viewer.emit('company-info', { long_name: 'First', industry: '', category: '' });
    await viewer.emit('connection-status', disconnectedStatus('ABAT'));
    await viewer.emit('feed-health', { state: 'reconnecting', reason: 'gone', attempt: 1, retry_in_s: 0 });
    await viewer.emit('connection-status', connectedStatus('ABAT'));
    assert.equal(await viewer.text('#company-info'), 'First');
    // A start-up connect's first word empties it as the user's Connect does.
    await viewer.emit('feed-health', { state: 'connecting', reason: null, attempt: null, retry_in_s: null });
    assert.equal(await viewer.text('#company-info'), '');
    await viewer.emit('company-info', { long_name: 'Second', industry: '', category: '' });
    await viewer.page.fill('#symbol-input', 'NEXT');
    await viewer.page.press('#symbol-input', 'Enter');
    assert.equal(await viewer.text('#company-info'), '');
  });
});

describe('text from the native side is never markup', () => {
  const markup = '<img src=x onerror="document.title=1"><b>bold</b>';

  test('in the status, the company strip, an error and the tape', async () => {
    const viewer = await fixture.open();
    await viewer.emit('connection-status', connectedStatus(markup));
    await viewer.emit('company-info', { long_name: markup, industry: '', category: '' });
    await viewer.emit('trade-update', { time: markup, price: 1, size: 1, exchange: markup });
    assert.equal(await viewer.text('#status-text'), markup);
    assert.equal(await viewer.text('#company-info'), markup);
    await viewer.emit('connection-status', { ...connectedStatus('/ES'), instrument: markup });
    await viewer.emit('company-info', { long_name: 'E-mini S&P 500', contract_month: markup });
    assert.equal(await viewer.text('#status-text'), markup);
    assert.equal(await viewer.text('#company-info'), `E-mini S&P 500 \u00b7 ${markup}`);
    const [row] = await viewer.rows('#tas-body');
    assert.equal(row.cells[0].text, markup);
    assert.equal(row.cells[3].text, markup);

    await viewer.page.fill('#symbol-input', 'X');
    await viewer.page.press('#symbol-input', 'Enter');
    await viewer.fail('connect', markup);
    await viewer.waitForText('#status-text', `Error: ${markup}`);
    assert.equal(await viewer.page.locator('img, b').count(), 0);
    assert.equal(await viewer.page.title(), 'Orderstack');
  });

  test('in the book', async () => {
    const viewer = await fixture.open();
    await viewer.emit('depth-update', depthUpdate([level(1, [markup, 1])], []));
    assert.equal((await viewer.rows('#book-body'))[0].cells[1].text, markup);
    assert.equal(await viewer.page.locator('img, b').count(), 0);
  });
});

describe('depth', () => {
  // [start depth, key, slider afterwards, set_depth values sent]
  const keyCases = [
    [7, '+', '8', [8]],
    [7, '=', '8', [8]],
    [7, '-', '6', [6]],
    [49, '+', '50', [50]],
    [50, '+', '50', []],
    [50, '=', '50', []],
    [2, '-', '1', [1]],
    [1, '-', '1', []],
    [400, '+', '50', []],
    [400, '-', '49', [49]],
    [0, '-', '1', []],
    [0, '+', '2', [2]],
  ];
  for (const [depth, key, slider, sent] of keyCases) {
    test(`"${key}" at depth ${depth} gives ${slider} and sends ${JSON.stringify(sent)}`, async () => {
      const viewer = await fixture.open({ state: { ...DEFAULT_STATE, depth } });
      await blurSymbol(viewer);
      await viewer.page.keyboard.type(key);
      await viewer.flush();
      assert.equal(await viewer.page.inputValue('#depth-slider'), slider);
      assert.equal(await viewer.text('#depth-value'), sent.length ? slider : String(depth));
      assert.deepEqual(
        (await viewer.calls('set_depth')).map((c) => c.args),
        sent.map((d) => ({ depth: d })),
      );
    });
  }

  test('repeated keys send one set_depth per step and stop at the ends', async () => {
    const viewer = await fixture.open({ state: { ...DEFAULT_STATE, depth: 48 } });
    await blurSymbol(viewer);
    await viewer.page.keyboard.type('++++');
    await viewer.page.keyboard.type('-');
    assert.deepEqual(
      (await viewer.calls('set_depth')).map((c) => c.args.depth),
      [49, 50, 49],
    );
  });

  test('"+" typed into the symbol field goes into the field and leaves the depth alone', async () => {
    const viewer = await fixture.open();
    assert.equal(await focusedId(viewer), 'symbol-input');
    await viewer.page.keyboard.type('a+-=');
    await viewer.flush();
    assert.equal(await viewer.page.inputValue('#symbol-input'), 'a+-=');
    assert.equal(await viewer.page.inputValue('#depth-slider'), '7');
    assert.deepEqual(await viewer.calls('set_depth'), []);
  });

  test('dragging the slider sends every value it passes and shows it', async () => {
    const viewer = await fixture.open();
    const box = await viewer.page.locator('#depth-slider').boundingBox();
    const y = box.y + box.height / 2;
    await viewer.page.mouse.move(box.x + 1, y);
    await viewer.page.mouse.down();
    await viewer.page.mouse.move(box.x + box.width + 40, y, { steps: 60 });
    await viewer.page.mouse.up();
    const sent = (await viewer.calls('set_depth')).map((c) => c.args.depth);
    assert.ok(sent.length >= 10, `only ${sent.length} set_depth calls while dragging`);
    assert.equal(sent.at(-1), 50);
    for (let i = 1; i < sent.length; i++) assert.ok(sent[i] > sent[i - 1], `values out of order: ${sent}`);
    assert.ok(sent.every((d) => Number.isInteger(d) && d >= 1 && d <= 50));
    assert.equal(await viewer.text('#depth-value'), '50');
  });

  test('the slider keys step it by one and send the value', async () => {
    const viewer = await fixture.open();
    await viewer.page.focus('#depth-slider');
    await viewer.page.keyboard.press('ArrowLeft');
    assert.equal(await viewer.text('#depth-value'), '6');
    assert.deepEqual(await viewer.calls('set_depth'), [{ command: 'set_depth', args: { depth: 6 } }]);
  });

  test('a failing set_depth is not shown', async () => {
    const viewer = await fixture.open();
    await viewer.page.evaluate(() => {
      const invoke = window.orderstack.invoke;
      window.orderstack.invoke = (command, args) =>
        command === 'set_depth'
          ? invoke(command, args).then(() => Promise.reject('rows refused'))
          : invoke(command, args);
    });
    await blurSymbol(viewer);
    await viewer.page.keyboard.type('+');
    await viewer.flush();
    assert.equal(await viewer.text('#status-text'), 'Disconnected');
    assert.equal(await viewer.text('#depth-value'), '8');
  });
});

describe('size', () => {
  // What the page shows of its size, and the size of its text.
  const sizeSeen = (viewer) =>
    viewer.page.evaluate(() => ({
      size: document.getElementById('size-value').textContent,
      max: !document.getElementById('size-note').hidden,
      font: getComputedStyle(document.body).fontSize,
    }));
  const shows = (size, max = false) => ({ size: `${size} %`, max, font: `${(13 * size) / 100}px` });
  // The resize event comes before the next frame.
  const resize = async (viewer, width, height) => {
    await viewer.page.setViewportSize({ width, height });
    await viewer.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  };

  // [keys pressed in turn, focus in the symbol field, size shown afterwards]
  const keyCases = [
    [['Control+Equal'], false, 110],
    [['Control+Shift+Equal'], false, 110],
    [['Control+NumpadAdd'], false, 110],
    [['Control+Minus'], false, 90],
    [['Control+Minus', 'Control+Minus', 'Control+Minus', 'Control+Minus'], false, 70],
    [['Control+Equal', 'Control+Equal', 'Control+Equal', 'Control+Minus'], false, 125],
    [['Control+Equal', 'Control+Equal', 'Control+Digit0'], false, 100],
    [['Control+Equal', 'Control+Equal'], true, 125],
  ];
  for (const [keys, inField, size] of keyCases) {
    test(`${keys.join(', ')} ${inField ? 'in' : 'outside'} the symbol field shows ${size} % and leaves the depth`, async () => {
      const viewer = await fixture.open();
      if (!inField) await blurSymbol(viewer);
      await viewer.page.evaluate(() => {
        window.__prevented = [];
        window.addEventListener('keydown', (event) => {
          if (!['Control', 'Shift'].includes(event.key)) window.__prevented.push(event.defaultPrevented);
        });
      });
      for (const key of keys) await viewer.page.keyboard.press(key);
      assert.deepEqual(await sizeSeen(viewer), shows(size));
      assert.deepEqual(await viewer.calls('set_depth'), []);
      assert.equal(await viewer.page.inputValue('#symbol-input'), '');
      assert.deepEqual(
        await viewer.page.evaluate(() => window.__prevented),
        keys.map(() => true),
      );
    });
  }

  test('the buttons and Ctrl with the wheel step the size; the wheel alone does not', async () => {
    const viewer = await fixture.open();
    await viewer.page.click('#view-menu summary');
    await viewer.page.click('#size-larger');
    await viewer.page.click('#size-larger');
    assert.deepEqual(await sizeSeen(viewer), shows(125));
    await viewer.page.click('#size-smaller');
    assert.deepEqual(await sizeSeen(viewer), shows(110));
    await viewer.page.mouse.move(300, 300);
    await viewer.page.mouse.wheel(0, 100);
    assert.deepEqual(await sizeSeen(viewer), shows(110));
    await viewer.page.keyboard.down('Control');
    await viewer.page.mouse.wheel(0, 100);
    await viewer.page.mouse.wheel(0, 100);
    assert.deepEqual(await sizeSeen(viewer), shows(90));
    await viewer.page.mouse.wheel(0, -100);
    await viewer.page.keyboard.up('Control');
    assert.deepEqual(await sizeSeen(viewer), shows(100));
  });

  test('a reloaded page keeps the size asked for', async () => {
    const viewer = await fixture.open();
    await blurSymbol(viewer);
    await viewer.page.keyboard.press('Control+Equal');
    await viewer.page.keyboard.press('Control+Equal');
    await viewer.page.reload();
    await viewer.waitForCalls('get_state', 1);
    assert.deepEqual(await sizeSeen(viewer), shows(125));
  });

  test('a window made too small for the size shows the most it holds, says so, and the size comes back with the room', async () => {
    const viewer = await fixture.open({ viewport: { width: 1600, height: 1000 } });
    await blurSymbol(viewer);
    for (let i = 0; i < 5; i++) await viewer.page.keyboard.press('Control+Equal');
    assert.deepEqual(await sizeSeen(viewer), shows(200));
    await resize(viewer, 1100, 700);
    assert.deepEqual(await sizeSeen(viewer), shows(157, true));
    assert.match(await viewer.page.getAttribute('#size-note', 'title'), /at 157 % at most: 200 % in a larger window/);
    // Larger keeps asking for 200 %; smaller shows at once.
    await viewer.page.keyboard.press('Control+Equal');
    assert.deepEqual(await sizeSeen(viewer), shows(157, true));
    await resize(viewer, 1600, 1000);
    assert.deepEqual(await sizeSeen(viewer), shows(200));
    await resize(viewer, 1100, 700);
    await viewer.page.keyboard.press('Control+Minus');
    assert.deepEqual(await sizeSeen(viewer), shows(150));
  });

  test("a larger size takes the heatmap's room, and a smaller one gives it back", async () => {
    const viewer = await fixture.open({ viewport: { width: 1600, height: 1000 } });
    await viewer.page.click('#heatmap-checkbox');
    await blurSymbol(viewer);
    const heatmap = () =>
      viewer.page.evaluate(() => ({
        shown: !document.getElementById('heatmap-panel').hidden,
        note: !document.getElementById('heatmap-note').hidden,
      }));
    assert.deepEqual(await heatmap(), { shown: true, note: false });
    for (let i = 0; i < 5; i++) await viewer.page.keyboard.press('Control+Equal');
    assert.deepEqual(await heatmap(), { shown: false, note: true });
    await viewer.page.keyboard.press('Control+Digit0');
    assert.deepEqual(await heatmap(), { shown: true, note: false });
    assert.deepEqual(
      (await viewer.calls('set_heatmap')).map((c) => c.args.shown),
      [true, false, true],
    );
  });
});

describe('the View panel', () => {
  test('opens from its button and stays open while a view is switched; a click elsewhere or Escape closes it; the keys work with it closed', async () => {
    const viewer = await fixture.open();
    const seen = () =>
      viewer.page.evaluate(() => ({
        open: document.getElementById('view-menu').open,
        shown: document.getElementById('by-price-checkbox').checkVisibility(),
        byPrice: document.getElementById('by-price-checkbox').checked,
      }));
    await blurSymbol(viewer);
    await viewer.page.keyboard.press('v');
    assert.deepEqual(await seen(), { open: false, shown: false, byPrice: true });
    await viewer.page.click('#view-menu summary');
    assert.deepEqual(await seen(), { open: true, shown: true, byPrice: true });
    await viewer.page.click('#by-price-checkbox');
    assert.deepEqual(await seen(), { open: true, shown: true, byPrice: false });
    await viewer.page.mouse.click(300, 400);
    assert.deepEqual(await seen(), { open: false, shown: false, byPrice: false });
    await viewer.page.click('#view-menu summary');
    await viewer.page.keyboard.press('Escape');
    assert.deepEqual(await seen(), { open: false, shown: false, byPrice: false });
  });
});

describe('always on top and close', () => {
  test('each change of the AOT box sends its new state', async () => {
    const viewer = await fixture.open();
    await viewer.page.click('#view-menu summary');
    await viewer.page.click('#aot-checkbox');
    await viewer.page.click('#aot-checkbox');
    assert.deepEqual(
      (await viewer.calls('set_always_on_top')).map((c) => c.args),
      [{ enabled: true }, { enabled: false }],
    );
  });

  // [keys, focus in the symbol field, close_window expected]
  const closeCases = [
    ['Control+w', false, true],
    ['Control+w', true, false],
    ['Control+Shift+W', false, false],
    ['Control+Shift+w', false, false],
    ['Control+W', false, false],
    ['w', false, false],
    ['Alt+w', false, false],
  ];
  for (const [keys, inField, expected] of closeCases) {
    test(`${keys} ${inField ? 'in' : 'outside'} the symbol field ${expected ? 'closes' : 'is ignored'}`, async () => {
      const viewer = await fixture.open();
      if (!inField) await blurSymbol(viewer);
      await viewer.page.evaluate(() => {
        window.__prevented = [];
        window.addEventListener('keydown', (event) => window.__prevented.push(event.defaultPrevented));
      });
      await viewer.page.keyboard.press(keys);
      await viewer.flush();
      assert.deepEqual(await viewer.calls('close_window'), expected ? [{ command: 'close_window', args: {} }] : []);
      const prevented = await viewer.page.evaluate(() => window.__prevented.at(-1));
      assert.equal(prevented, expected, 'the default action is suppressed exactly when the page closes');
    });
  }
});
