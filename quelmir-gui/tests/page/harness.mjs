// Shared fixture of the page tests and the page benchmark: a loopback server for the page's files,
// Debian's Chromium driven by playwright-core, and a fake native side standing in for `orderstack`.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const PAGE_DIR = fileURLToPath(new URL('../../src/', import.meta.url));
// The page's fonts/ are Debian's files, compiled into the executable beside the page (see
// native/src/CMakeLists.txt); here they are served from where the package puts them.
const PAGE_FONT_DIR = '/usr/share/fonts/truetype/dejavu';
const FONTS_PREFIX = 'fonts/';

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.ttf': 'font/ttf',
};

// The script a browser without init scripts (WebKitGTK under WebDriver) loads before main.js with
// `fakeNative`: the fake native side with the replies in the page's query (?replies=JSON text), and
// the page's uncaught exceptions and refused resources kept in window.__fake.errors. It empties the
// page's storage (its size) first: one browser serves many tests, each from the page's defaults.
const FAKE_NATIVE_PATH = 'fake-native.js';
const fakeNativeScript = () => `localStorage.clear();
(${installFakeNative})(JSON.parse(new URLSearchParams(location.search).get('replies')));
window.__fake.errors = [];
addEventListener('error', (e) => window.__fake.errors.push(String(e.error ?? e.message)));
addEventListener('securitypolicyviolation', (e) => window.__fake.errors.push(\`refused \${e.blockedURI}\`));
`;

// Serves the page directory on 127.0.0.1 at a free port; resolves with { url, close }. `isolated`
// makes the page cross-origin isolated, which gives performance.now() its fine resolution.
// `fakeNative` makes index.html load the fake native side itself, ahead of main.js.
export async function startServer({ isolated = false, fakeNative = false } = {}) {
  const extraHeaders = isolated
    ? { 'cross-origin-opener-policy': 'same-origin', 'cross-origin-embedder-policy': 'require-corp' }
    : {};
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname)).replace(/^\/+/, '');
    if (path === 'favicon.ico') {
      // The browser asks on its own; answering keeps the page's console free of unrelated errors.
      res.writeHead(204).end();
      return;
    }
    if (fakeNative && path === FAKE_NATIVE_PATH) {
      res.writeHead(200, { 'content-type': CONTENT_TYPES['.js'], 'cache-control': 'no-store' }).end(fakeNativeScript());
      return;
    }
    const type = CONTENT_TYPES[extname(path)];
    if (!type || path.includes('..')) {
      res.writeHead(404).end();
      return;
    }
    try {
      const file = path.startsWith(FONTS_PREFIX)
        ? join(PAGE_FONT_DIR, path.slice(FONTS_PREFIX.length))
        : join(PAGE_DIR, path);
      let body = await readFile(file);
      if (fakeNative && path === 'index.html') {
        body = body
          .toString('utf8')
          .replace('<script type="module" src="main.js"', `<script src="${FAKE_NATIVE_PATH}"></script>\n$&`);
      }
      res.writeHead(200, { 'content-type': type, 'cache-control': 'no-store', ...extraHeaders }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/index.html`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

export const DEFAULT_STATE = { symbol: null, connected: false, depth: 7, ibkr_rows: 10, company_info: null };

// Runs in the page before main.js. Commands listed in `replies` settle at once; every other
// invocation stays pending until the test settles it. Events are fired with a JSON round trip, as
// the native side delivers payloads already parsed from JSON, each as the current feed's unless a
// test names another: like the native side, the fake starts a new feed with every connect and
// disconnect it is asked for.
function installFakeNative(replies) {
  const fake = { calls: [], pending: [], listeners: {}, feed: 1 };
  window.__fake = fake;
  fake.emit = (event, payload, feed = fake.feed) => {
    for (const handler of fake.listeners[event] || []) handler(JSON.parse(JSON.stringify(payload)), feed);
  };
  fake.settle = (command, ok, value) => {
    const index = fake.pending.findIndex((p) => p.command === command);
    if (index < 0) throw new Error(`no pending ${command}`);
    const [entry] = fake.pending.splice(index, 1);
    if (ok) entry.resolve(value);
    else entry.reject(value);
  };
  window.orderstack = {
    invoke(command, args) {
      fake.calls.push({ command, args: JSON.parse(JSON.stringify(args === undefined ? null : args)) });
      if (command === 'connect' || command === 'disconnect') fake.feed += 1;
      const reply = replies[command];
      if (reply) return reply.ok ? Promise.resolve(reply.value) : Promise.reject(reply.value);
      return new Promise((resolve, reject) => fake.pending.push({ command, resolve, reject }));
    },
    listen(event, handler) {
      (fake.listeners[event] ||= []).push(handler);
    },
  };
}

// What the fake native side answers at once: get_state with `state` (or fails with
// `getStateError`), and the commands that only change the window or the depth.
export function fakeReplies({ state = DEFAULT_STATE, getStateError } = {}) {
  return {
    get_state: getStateError === undefined ? { ok: true, value: state } : { ok: false, value: getStateError },
    set_depth: { ok: true, value: null },
    set_always_on_top: { ok: true, value: null },
    set_heatmap: { ok: true, value: null },
    close_window: { ok: true, value: null },
  };
}

// Opens the page in a fresh context. `state` is the get_state reply; `getStateError` makes
// get_state fail with that text instead; `clock` gives the page a fake clock that runs freely
// until the test stops it (Viewer.stopClock); `timezoneId` is the browser's own zone. Returns a
// `Viewer` bound to the page.
export async function openViewer(
  browser,
  url,
  { state = DEFAULT_STATE, getStateError, viewport, clock = false, timezoneId } = {},
) {
  const context = await browser.newContext({ viewport: viewport || { width: 1100, height: 600 }, timezoneId });
  if (clock) await context.clock.install();
  const page = await context.newPage();
  const viewer = new Viewer(context, page);
  await page.addInitScript(installFakeNative, fakeReplies({ state, getStateError }));
  await page.goto(url);
  await viewer.waitForCalls('get_state', 1);
  // The get_state reply is already settled, so init completes within the microtasks that run
  // before the next task.
  await viewer.flush();
  return viewer;
}

const CLOCK_STOP_MARGIN_MS = 5000;

export class Viewer {
  constructor(context, page) {
    this.context = context;
    this.page = page;
    this.errors = [];
    this.log = [];
    page.on('pageerror', (err) => this.errors.push(err));
    page.on('console', (msg) => this.log.push({ type: msg.type(), text: msg.text() }));
  }

  close() {
    return this.context.close();
  }

  calls(command) {
    return this.page.evaluate(
      (name) => window.__fake.calls.filter((c) => name === undefined || c.command === name),
      command,
    );
  }

  async waitForCalls(command, count) {
    await this.page.waitForFunction(
      ([name, n]) => window.__fake.calls.filter((c) => c.command === name).length >= n,
      [command, count],
    );
    return this.calls(command);
  }

  // Lets the page finish the work already queued (promise continuations, then one task turn).
  flush() {
    return this.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  }

  // Stops the fake clock a little ahead of the page's time (it can only be stopped in the future,
  // and keeps running while the request travels); from then on the page's time moves only by
  // advanceClock. The page's own timers do not run while it is stopped, so no flush() after it.
  async stopClock() {
    const now = await this.page.evaluate(() => Date.now());
    await this.page.clock.pauseAt(now + CLOCK_STOP_MARGIN_MS);
  }

  advanceClock(ms) {
    return this.page.clock.runFor(ms);
  }

  // The engine-neutral view of layout-checks.mjs.
  evaluate(fn, arg) {
    return this.page.evaluate(fn, arg);
  }

  hover(selector) {
    return this.page.hover(selector);
  }

  type(text) {
    return this.page.keyboard.type(text);
  }

  settle(command, value = null) {
    return this.page.evaluate(([name, v]) => window.__fake.settle(name, true, v), [command, value]);
  }

  fail(command, error) {
    return this.page.evaluate(([name, e]) => window.__fake.settle(name, false, e), [command, error]);
  }

  // As the feed `feed`, when given; as the fake native side's current feed otherwise.
  emit(event, payload, feed) {
    return this.page.evaluate(
      ([name, p, f]) => window.__fake.emit(name, p, f ?? undefined),
      [event, payload, feed ?? null],
    );
  }

  text(selector) {
    return this.page.locator(selector).textContent();
  }

  // Waits until the element's text equals `expected` (the page reacts to command results later).
  async waitForText(selector, expected) {
    await this.page.waitForFunction(
      ([sel, want]) => document.querySelector(sel).textContent === want,
      [selector, expected],
    );
  }

  // The rows of a table body as [{ className, cells: [{ text, className }] }].
  rows(selector) {
    return this.page.evaluate(
      (sel) =>
        [...document.querySelector(sel).rows].map((row) => ({
          className: row.className,
          cells: [...row.cells].map((c) => ({ text: c.textContent, className: c.className })),
        })),
      selector,
    );
  }
}

// connection-status payloads.
export const connectedStatus = (symbol) => ({ connected: true, symbol, ibkr_rows: 10 });
export const disconnectedStatus = (symbol) => ({ connected: false, symbol, ibkr_rows: 10 });

// What the toolbar shows of the connection.
export function toolbar(viewer) {
  return viewer.page.evaluate(() => {
    const btn = document.getElementById('connect-btn');
    return {
      dot: document.getElementById('status-dot').className,
      status: document.getElementById('status-text').textContent,
      label: btn.textContent,
      buttonClass: btn.className,
      disabled: btn.disabled,
    };
  });
}

// A level in the native JSON form.
export const level = (price, ...exchanges) => ({
  price,
  total_size: exchanges.reduce((sum, [, size]) => sum + size, 0),
  exchanges,
});

export const depthUpdate = (bids, asks, extra = {}) => {
  const bestBid = bids.length ? bids[0].price : null;
  const bestAsk = asks.length ? asks[0].price : null;
  return {
    bids,
    asks,
    spread: bestBid !== null && bestAsk !== null ? bestAsk - bestBid : null,
    best_bid: bestBid,
    best_ask: bestAsk,
    update_count: 1,
    ...extra,
  };
};

export const trade = (price, { time = '14:30:00', size = 100, exchange = 'NASDAQ' } = {}) => ({
  time,
  price,
  size,
  exchange,
});

// quote-update and market-access payloads: a live quote of a stock trading, and IB's notice of
// the venues with two the account has no depth from.
export const liveQuote = (extra = {}) => ({
  last: 190.55,
  last_size: 100,
  change: 1.23,
  change_pct: 0.65,
  volume: 123456789,
  vwap: 190.4321,
  high: 191,
  low: 189.12,
  open: 189.5,
  prior_close: 189.32,
  halt: 'none',
  data_type: 'live',
  reason: null,
  ...extra,
});

export const fullAccess = (extra = {}) => ({
  depth: 'ok',
  depth_reason: null,
  tape: 'ok',
  tape_reason: null,
  venues: { depth: ['ARCA', 'BATS', 'IEX'], top: ['BYX'], need_permissions: ['NASDAQ', 'NYSE'] },
  ...extra,
});

// A deep book: `depth` levels a side, each quoted by `perLevel` market makers.
export function deepBook(depth, perLevel) {
  const names = ['NSDQ', 'ARCA', 'EDGX', 'BATS', 'IEX', 'MEMX'];
  const side = (base, step) =>
    Array.from({ length: depth }, (_, i) =>
      level(
        Math.round((base + step * i) * 100) / 100,
        ...Array.from({ length: perLevel }, (_, k) => [names[(i + k) % names.length], 100 * (perLevel - k) + i]),
      ),
    );
  return depthUpdate(side(99.99, -0.01), side(100.01, 0.01), { update_count: 4242 });
}
