// A W3C WebDriver client for WebKitGTK: Debian's WebKitWebDriver on a loopback port, driving the
// MiniBrowser of libwebkit2gtk-4.1 (the engine of the application's window). Needs an X display.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

export const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
export const WEBDRIVER = '/usr/bin/WebKitWebDriver';

// The W3C name of an element reference in scripts and actions.
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const STARTUP_LIMIT_MS = 60000;
const POLL_MS = 100;

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Calls `probe` until it resolves truthy, and resolves with that; rejects with `what` after
// `limitMs`.
export async function waitFor(what, probe, limitMs = STARTUP_LIMIT_MS) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const seen = await probe().catch(() => undefined);
    if (seen) return seen;
    if (Date.now() > deadline) throw new Error(`gave up after ${limitMs} ms waiting for ${what}`);
    await delay(POLL_MS);
  }
}

// Starts the driver, and with it the browsers it opens, in this environment with `env` over it;
// resolves with { url, stop } once it answers.
export async function startWebDriver({ env = {} } = {}) {
  const port = await freePort();
  const driver = spawn(WEBDRIVER, [`--port=${port}`, '--host=127.0.0.1'], {
    stdio: ['ignore', 'ignore', 'pipe'],
    env: { ...process.env, ...env },
  });
  let stderr = '';
  driver.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => driver.on('exit', resolve));
  const url = `http://127.0.0.1:${port}`;
  try {
    await waitFor('WebKitWebDriver to answer', async () => {
      if (driver.exitCode !== null) throw new Error(`WebKitWebDriver ended: ${stderr}`);
      return (await (await fetch(`${url}/status`)).json()).value?.ready;
    });
  } catch (err) {
    driver.kill();
    throw new Error(`${err.message}; driver output: ${stderr}`);
  }
  return {
    url,
    stop: async () => {
      driver.kill();
      await exited;
    },
  };
}

export class WebDriverSession {
  static async create(driverUrl) {
    const session = new WebDriverSession(driverUrl);
    const created = await session.#call('POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] } },
      },
    });
    session.base = `${driverUrl}/session/${created.sessionId}`;
    return session;
  }

  constructor(driverUrl) {
    this.base = driverUrl;
  }

  async #call(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { 'content-type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const { value } = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${value?.error}: ${value?.message}`);
    return value;
  }

  navigate(url) {
    return this.#call('POST', '/url', { url });
  }

  // Runs fn(arg) in the page (fn as source text) and resolves with its result, awaited.
  evaluate(fn, arg) {
    return this.#call('POST', '/execute/sync', { script: `return (${fn})(arguments[0]);`, args: [arg ?? null] });
  }

  // Resizes the window until the page's viewport is width x height (the browser's own toolbar
  // takes part of the window).
  async setViewport({ width, height }) {
    const inner = () => this.evaluate(() => [window.innerWidth, window.innerHeight]);
    const outer = await this.#call('GET', '/window/rect');
    const [innerWidth, innerHeight] = await inner();
    await this.#call('POST', '/window/rect', {
      width: width + outer.width - innerWidth,
      height: height + outer.height - innerHeight,
    });
    await waitFor(`a viewport of ${width}x${height}`, async () => {
      const [w, h] = await inner();
      return w === width && h === height;
    });
  }

  async hover(selector) {
    const element = await this.#call('POST', '/element', { using: 'css selector', value: selector });
    await this.#call('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [{ type: 'pointerMove', duration: 0, origin: { [ELEMENT]: element[ELEMENT] }, x: 0, y: 0 }],
        },
      ],
    });
  }

  // Key presses to the focused element.
  async type(text) {
    const keys = [...text].flatMap((key) => [
      { type: 'keyDown', value: key },
      { type: 'keyUp', value: key },
    ]);
    await this.#call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: keys }] });
  }

  close() {
    return this.#call('DELETE', '');
  }
}
