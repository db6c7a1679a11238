// Layout and styling as computed by Chromium (the checks shared with WebKitGTK are in
// layout-checks.mjs), and a screenshot for people to look at.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { pageFixture } from './fixture.mjs';
import { filledViewer, layoutTests } from './layout-checks.mjs';
import { heatmapTests } from './heatmap-checks.mjs';
import { quoteTests } from './quote-checks.mjs';
import { bookViewTests } from './book-views-checks.mjs';
import { futuresTests, futuresViewer } from './futures-checks.mjs';

const fixture = pageFixture();

layoutTests(fixture.open);
heatmapTests(fixture.open);
quoteTests(fixture.open);
bookViewTests(fixture.open);
futuresTests(fixture.open);

test('the heatmap asked for in a narrow window waits with "no room", shows when widened and hides again when narrowed', async () => {
  const viewer = await fixture.open({ viewport: { width: 900, height: 600 } });
  await viewer.evaluate(() => document.getElementById('heatmap-checkbox').click());
  const seen = async () => ({
    ...(await viewer.evaluate(() => ({
      ticked: document.getElementById('heatmap-checkbox').checked,
      shown: !document.getElementById('heatmap-panel').hidden,
      note: !document.getElementById('heatmap-note').hidden,
    }))),
    told: (await viewer.calls('set_heatmap')).map((c) => c.args.shown),
  });
  // The resize observer answers before the next frame.
  const resize = async (width) => {
    await viewer.page.setViewportSize({ width, height: 600 });
    await viewer.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  };
  assert.deepEqual(await seen(), { ticked: true, shown: false, note: true, told: [] });
  await resize(1100);
  assert.deepEqual(await seen(), { ticked: true, shown: true, note: false, told: [true] });
  await resize(1000);
  assert.deepEqual(await seen(), { ticked: true, shown: false, note: true, told: [true, false] });
  await viewer.evaluate(() => document.getElementById('heatmap-checkbox').click());
  assert.deepEqual(await seen(), { ticked: false, shown: false, note: false, told: [true, false] });
});

const VIEWPORT = { width: 1100, height: 600 };
// [file, the page filled, health report shown over it, if any]
const screenshots = [
  ['viewer-1100x600.png', () => filledViewer(fixture.open, { viewport: VIEWPORT }), null],
  [
    'viewer-stale-1100x600.png',
    () => filledViewer(fixture.open, { viewport: VIEWPORT }),
    { state: 'stale', reason: 'market data farm broken (2103)', attempt: null, retry_in_s: null },
  ],
  ['future-1100x600.png', () => futuresViewer(fixture.open, VIEWPORT, { heatmap: true }), null],
];
for (const [file, filled, health] of screenshots) {
  test(`screenshot ${file} of a filled book and tape`, async () => {
    const viewer = await filled();
    if (health) await viewer.emit('feed-health', health);
    const dir = process.env.QUELMIR_ARTIFACT_DIR || join(tmpdir(), 'quelmir-page-artifacts');
    await mkdir(dir, { recursive: true });
    const path = join(dir, file);
    const png = await viewer.page.screenshot({ path });
    assert.ok(png.length > 10000);
    console.log(`# screenshot: ${path}`);
  });
}
