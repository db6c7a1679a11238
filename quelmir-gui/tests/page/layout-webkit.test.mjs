// The layout checks of layout-checks.mjs in WebKitGTK, the engine of the application's window:
// the page over the fake native side, in the MiniBrowser driven through WebKitWebDriver. One
// browser for the file; each test loads the page afresh and must leave it without uncaught
// exceptions or refused resources. Needs an X display (the test runs under Xvfb).
import assert from 'node:assert/strict';
import { after, afterEach, before } from 'node:test';
import { fakeReplies, startServer } from './harness.mjs';
import { layoutTests } from './layout-checks.mjs';
import { WebDriverSession, startWebDriver, waitFor } from './webdriver.mjs';

let server;
let driver;
let session;
let opened = false;

before(async () => {
  server = await startServer({ fakeNative: true });
  driver = await startWebDriver();
  session = await WebDriverSession.create(driver.url);
});

afterEach(async () => {
  if (!opened) return;
  opened = false;
  assert.deepEqual(await session.evaluate(() => window.__fake.errors), [], 'uncaught exceptions or refused resources');
});

after(async () => {
  await session?.close();
  await driver?.stop();
  await server?.close();
});

async function open({ viewport = { width: 1100, height: 600 }, ...options } = {}) {
  await session.setViewport(viewport);
  await session.navigate(`${server.url}?replies=${encodeURIComponent(JSON.stringify(fakeReplies(options)))}`);
  opened = true;
  await waitFor('the page to ask for its state', () =>
    session.evaluate(() => window.__fake?.calls.some((c) => c.command === 'get_state')),
  );
  // The get_state reply is already settled: init completes before the next task.
  await session.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  return {
    evaluate: (fn, arg) => session.evaluate(fn, arg),
    emit: (event, payload) => session.evaluate(([name, p]) => window.__fake.emit(name, p), [event, payload]),
    hover: (selector) => session.hover(selector),
    type: (text) => session.type(text),
  };
}

layoutTests(open);
