// Cost of the viewer page's two hot paths in Debian's Chromium: drawing a depth snapshot at depth
// 50 with three market makers a level on both sides, and adding a trade to a full tape.
// The page is driven through the fake native side's event listeners, the same road as the real
// events (each as the fake's current feed); payloads are parsed once beforehand, as the native
// side hands them over already parsed.
//
//   node quelmir-gui/bench/page-bench.mjs [--iterations N]
import { parseArgs } from 'node:util';
import { deepBook, launchBrowser, openViewer, startServer } from '../tests/page/harness.mjs';

const { values } = parseArgs({ options: { iterations: { type: 'string', default: '1000' } } });
const iterations = Number(values.iterations);

// Runs in the page. `layout` forces style and layout after each call, so the figure includes what
// the browser does before the next frame; without it only the script's own work is timed.
function measure({ event, payloads, iterations, warmup, layout }) {
  const [handler] = window.__fake.listeners[event];
  const samples = new Float64Array(iterations);
  for (let i = 0; i < warmup + iterations; i++) {
    const payload = payloads[i % payloads.length];
    const start = performance.now();
    handler(payload, window.__fake.feed);
    if (layout) void document.body.offsetHeight;
    const elapsed = performance.now() - start;
    if (i >= warmup) samples[i - warmup] = elapsed;
  }
  return [...samples];
}

function summary(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { mean: sorted.reduce((s, x) => s + x, 0) / sorted.length, p50: at(0.5), p95: at(0.95) };
}

// Snapshots that differ from one call to the next, as a live book does, with each level's reach
// and the figures for the bars, the readout and the imbalance, so that their drawing is timed too.
function snapshots() {
  return Array.from({ length: 8 }, (_, k) => {
    const book = deepBook(50, 3);
    const totals = [];
    for (const side of [book.bids, book.asks]) {
      let cumulative = 0;
      let notional = 0;
      for (const level of side) {
        level.exchanges = level.exchanges.map(([name, size]) => [name, size + k * 10]);
        level.total_size = level.exchanges.reduce((sum, [, size]) => sum + size, 0);
        cumulative += level.total_size;
        notional += level.total_size * level.price;
        level.cumulative_size = cumulative;
        level.sweep_price = notional / cumulative;
      }
      totals.push(cumulative);
    }
    book.update_count += k;
    book.bid_total = totals[0];
    book.ask_total = totals[1];
    book.max_level_size = Math.max(...[...book.bids, ...book.asks].map((level) => level.total_size));
    book.imbalance = (k - 4) / 10;
    book.cross = k === 7 ? 'locked' : null;
    return book;
  });
}

function trades() {
  return Array.from({ length: 64 }, (_, i) => ({
    time: `14:30:${String(i % 60).padStart(2, '0')}`,
    price: 3.1 + ((i * 7) % 5) / 100,
    size: 100 * (1 + (i % 4)),
    exchange: ['NASDAQ', 'ARCA', 'EDGX'][i % 3],
  }));
}

const server = await startServer({ isolated: true });
const browser = await launchBrowser();
try {
  const viewer = await openViewer(browser, server.url);
  const isolated = await viewer.page.evaluate(() => window.crossOriginIsolated);
  const tradePayloads = trades();
  // The tape starts full, so every measured trade also trims the oldest row.
  await viewer.page.evaluate((list) => {
    const [handler] = window.__fake.listeners['trade-update'];
    for (let i = 0; i < 200; i++) handler(list[i % list.length], window.__fake.feed);
  }, tradePayloads);

  const cases = [
    ['renderBook, depth 50 x 3 (150 rows)', 'depth-update', snapshots(), Math.max(50, iterations / 2)],
    ['renderTrade, full tape (200 rows)', 'trade-update', tradePayloads, iterations * 2],
  ];
  const rows = [];
  for (const [name, event, payloads, count] of cases) {
    for (const layout of [false, true]) {
      const samples = await viewer.page.evaluate(measure, {
        event,
        payloads,
        iterations: count,
        warmup: Math.min(100, count),
        layout,
      });
      rows.push({ name, layout, count, ...summary(samples) });
    }
  }
  const rowCounts = await viewer.page.evaluate(() => [
    document.getElementById('book-body').rows.length,
    document.getElementById('tas-body').rows.length,
  ]);
  await viewer.close();

  const ms = (x) => x.toFixed(4).padStart(9);
  console.log(`Chromium ${browser.version()}, timer ${isolated ? 'fine (cross-origin isolated)' : 'coarse'}`);
  console.log(`rows after the run: book ${rowCounts[0]}, tape ${rowCounts[1]}`);
  console.log('');
  console.log(
    `${'case'.padEnd(38)} ${'with layout'.padEnd(11)} ${'calls'.padStart(6)} ${'mean ms'.padStart(9)} ${'p50 ms'.padStart(9)} ${'p95 ms'.padStart(9)}`,
  );
  for (const r of rows) {
    console.log(
      `${r.name.padEnd(38)} ${(r.layout ? 'yes' : 'no').padEnd(11)} ${String(r.count).padStart(6)} ${ms(r.mean)} ${ms(r.p50)} ${ms(r.p95)}`,
    );
  }
} finally {
  await browser.close();
  await server.close();
}
