// One loopback server and one browser per test file; every test opens its own fresh page and must
// leave it without uncaught exceptions or content-security-policy violations.
import assert from 'node:assert/strict';
import { after, afterEach, before } from 'node:test';
import { launchBrowser, openViewer, startServer } from './harness.mjs';

export function pageFixture() {
  let server;
  let browser;
  const open = [];

  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });

  afterEach(async () => {
    const viewers = open.splice(0);
    await Promise.all(viewers.map((viewer) => viewer.close()));
    for (const viewer of viewers) {
      assert.deepEqual(viewer.errors, [], 'uncaught exceptions in the page');
      assert.deepEqual(
        viewer.log.filter((entry) => /Content Security Policy|Failed to load/.test(entry.text)),
        [],
        'blocked or missing resources',
      );
    }
  });

  after(async () => {
    await browser?.close();
    await server?.close();
  });

  return {
    async open(options) {
      const viewer = await openViewer(browser, server.url, options);
      open.push(viewer);
      return viewer;
    },
  };
}
