// The tape's views in Chromium (the checks shared with WebKitGTK are in tape-views-checks.mjs),
// and the outage mark's times on a fake clock.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { DEFAULT_STATE } from './harness.mjs';
import { pageFixture } from './fixture.mjs';
import { tapeViewTests } from './tape-views-checks.mjs';

const fixture = pageFixture();
const ZONE = 'Europe/Berlin';

// The page's clock set back a second before `iso`, then stopped there.
async function stopAt(viewer, iso) {
  await viewer.page.clock.setSystemTime(new Date(Date.parse(iso) - 1000));
  await viewer.page.clock.pauseAt(new Date(iso));
}

tapeViewTests((options) => fixture.open({ ...options, timezoneId: ZONE }));

test('the outage mark names when the feed stopped being live and when it was again, in the tape zone', async () => {
  const viewer = await fixture.open({
    state: { ...DEFAULT_STATE, symbol: 'AAPL', connected: true },
    clock: true,
    timezoneId: ZONE,
  });
  await stopAt(viewer, '2026-03-09T14:02:31Z');
  const trade = (time, price) => ({ time, price, size: 100, exchange: 'NSDQ', side: 'buy', side_certain: true });
  await viewer.emit('trade-update', trade('14:02:30', 187.1));
  await viewer.emit('feed-health', { state: 'reconnecting', reason: 'the gateway closed the connection', attempt: 1 });
  await viewer.advanceClock(21000);
  await viewer.emit('feed-health', { state: 'live' });
  const mark = () => viewer.evaluate(() => document.querySelector('#tas-body tr.tas-outage').textContent);
  // The row stands at once, and its end follows when the feed is live again.
  assert.equal(await mark(), 'link lost 14:02:31\u201314:02:52');
  await viewer.emit('trade-update', trade('14:02:53', 187.2));
  await viewer.page.keyboard.press('t');
  await viewer.page.keyboard.press('t');
  assert.equal(await mark(), 'link lost 15:02:31\u201315:02:52');
});

test('an outage still under way shows its start alone', async () => {
  const viewer = await fixture.open({ state: { ...DEFAULT_STATE, symbol: 'AAPL', connected: true }, clock: true });
  await stopAt(viewer, '2026-03-09T14:02:31Z');
  await viewer.emit('trade-update', { time: '14:02:30', price: 187.1, size: 100, exchange: 'NSDQ' });
  await viewer.emit('feed-health', { state: 'stale', reason: 'market data farm broken (2103)' });
  assert.deepEqual(await viewer.rows('#tas-body').then((rows) => rows.map((row) => row.cells[0].text)), [
    'link lost 14:02:31\u2013',
    '14:02:30',
  ]);
});
