// The layout checks of layout-checks.mjs in WebKitGTK, the engine of the application's window:
// the page over the fake native side, in the MiniBrowser driven through WebKitWebDriver. One
// browser for the file; each test loads the page afresh and must leave it without uncaught
// exceptions or refused resources. Needs an X display (the test runs under Xvfb). Then the page's
// text measured once more in a browser whose "Courier New" is a thin font.
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, afterEach, before, test } from 'node:test';
import { fakeReplies, startServer } from './harness.mjs';
import { filledViewer, layoutTests } from './layout-checks.mjs';
import { heatmapTests } from './heatmap-checks.mjs';
import { quoteTests } from './quote-checks.mjs';
import { tapeViewTests } from './tape-views-checks.mjs';
import { bookViewTests } from './book-views-checks.mjs';
import { futuresTests } from './futures-checks.mjs';
import { WebDriverSession, startWebDriver, waitFor } from './webdriver.mjs';

// The desktop's own fontconfig setup, with Nimbus Mono PS (fonts-urw-base35, which ghostscript
// brings to most desktops) either taken out or made the first answer to "Courier New".
const THIN_FAMILY = 'Nimbus Mono PS';
const FONT_SETUPS = {
  plain: `<selectfont><rejectfont><pattern><patelt name="family"><string>${THIN_FAMILY}</string></patelt></pattern></rejectfont></selectfont>`,
  thin: `<alias binding="same"><family>Courier New</family><prefer><family>${THIN_FAMILY}</family></prefer></alias>`,
};

let server;
let fontDir;
let browser;
let opened = [];

async function startBrowser(setup) {
  const file = join(fontDir, `${setup}.conf`);
  await writeFile(
    file,
    `<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">\n<fontconfig>` +
      `<include ignore_missing="no">/etc/fonts/fonts.conf</include>${FONT_SETUPS[setup]}</fontconfig>\n`,
  );
  // The tape's local view reads a zone away from UTC, the same as the Chromium tests'.
  const driver = await startWebDriver({ env: { FONTCONFIG_FILE: file, TZ: 'Europe/Berlin' } });
  const session = await WebDriverSession.create(driver.url).catch(async (err) => {
    await driver.stop();
    throw err;
  });
  return {
    open: (options) => open(session, options),
    stop: async () => {
      if (opened.includes(session)) {
        opened = opened.filter((s) => s !== session);
        await assertNoErrors(session);
      }
      await session.close();
      await driver.stop();
    },
  };
}

before(async () => {
  server = await startServer({ fakeNative: true });
  fontDir = await mkdtemp(join(tmpdir(), 'quelmir-fonts-'));
  browser = await startBrowser('plain');
});

async function assertNoErrors(session) {
  assert.deepEqual(await session.evaluate(() => window.__fake.errors), [], 'uncaught exceptions or refused resources');
}

afterEach(async () => {
  const sessions = opened;
  opened = [];
  for (const session of sessions) await assertNoErrors(session);
});

after(async () => {
  await browser?.stop();
  await server?.close();
  if (fontDir) await rm(fontDir, { recursive: true, force: true });
});

async function open(session, { viewport = { width: 1100, height: 600 }, ...options } = {}) {
  await session.setViewport(viewport);
  await session.navigate(`${server.url}?replies=${encodeURIComponent(JSON.stringify(fakeReplies(options)))}`);
  if (!opened.includes(session)) opened.push(session);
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

layoutTests((options) => browser.open(options));
heatmapTests((options) => browser.open(options));
quoteTests((options) => browser.open(options));
tapeViewTests((options) => browser.open(options));
bookViewTests((options) => browser.open(options));
futuresTests((options) => browser.open(options));

// Texts of every size and weight the page draws, each as [width, height] of its text and of its box,
// and the same text in the page's font and in "Courier New" alone. Waits for the web fonts.
async function measureText(viewer) {
  return viewer.evaluate(async (selectors) => {
    await document.fonts.ready;
    const size = (r) => [r.width, r.height];
    const measure = (el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      return [size(range.getBoundingClientRect()), size(el.getBoundingClientRect())];
    };
    const probe = (fontFamily) => {
      const el = document.createElement('span');
      Object.assign(el.style, { fontFamily, fontSize: '13px', alignSelf: 'flex-start' });
      el.textContent = 'Level II 190.5100 x 12,345 NASDAQ';
      document.body.append(el);
      const seen = measure(el);
      el.remove();
      return seen;
    };
    return {
      faces: [...document.fonts].map((f) => `${f.family} ${f.weight} ${f.status}`).sort(),
      texts: Object.fromEntries(selectors.map((sel) => [sel, measure(document.querySelector(sel))])),
      pageFont: probe(getComputedStyle(document.body).fontFamily),
      courierNew: probe('"Courier New"'),
    };
  }, TEXTS);
}
const TEXTS = [
  '#toolbar',
  '#status-text',
  '#connect-btn',
  '.depth-label',
  '#company-info',
  '#book-table th',
  '#tob-bid',
  '#tob-spread',
  '#book-body tr:first-child td:nth-child(1)',
  '#book-body tr:first-child td:nth-child(2)',
  '#book-body tr:first-child td:nth-child(3)',
  '#tas-header',
  '#tas-body tr:first-child td:nth-child(1)',
  '#tas-body tr:first-child td:nth-child(2)',
  '#footer',
];

test('the page is drawn in its own font, the same with a thin font as "Courier New"', async () => {
  const thinBrowser = await startBrowser('thin');
  try {
    const plain = await measureText(await filledViewer((options) => browser.open(options)));
    const thin = await measureText(await filledViewer(thinBrowser.open));
    // Without a different "Courier New" in the second browser the comparison would prove nothing.
    assert.notDeepEqual(
      thin.courierNew,
      plain.courierNew,
      `"Courier New" is not ${THIN_FAMILY} (package fonts-urw-base35)`,
    );
    assert.deepEqual(plain.faces, ['Orderstack Mono bold loaded', 'Orderstack Mono normal loaded']);
    assert.deepEqual(thin.faces, plain.faces);
    assert.deepEqual(thin.texts, plain.texts);
    assert.deepEqual(thin.pageFont, plain.pageFont);
  } finally {
    await thinBrowser.stop();
  }
});
