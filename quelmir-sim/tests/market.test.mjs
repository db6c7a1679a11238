// The sim's market as a client sees it: a depth request answered with the whole book at once,
// one book per symbol whoever asks, prices quoted by several venues when told to, and a future's
// months and its exchange's book of price levels.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { reqFutureData, reqFutureDepth, reqMktDepth, roundTrip } from './raw_client.mjs';
import { simFixtures } from './sim_fixtures.mjs';
import { bookFrom } from './sim_process.mjs';

const { sim, client } = simFixtures();

const depthOf = (c, reqId) => c.frames.filter((f) => f[0] === '13' && f[2] === String(reqId));
// One market step in a hundred seconds: the book holds still while a test looks at it.
const kStill = ['--rate', '0.01'];

async function subscribe(s, clientId, reqId, rows) {
  const c = client(s);
  await c.handshake(clientId);
  c.send(reqMktDepth(reqId, 'AAPL', rows));
  await roundTrip(c);
  return c;
}

test('a depth request is answered with the whole book at once, every row an insert', async () => {
  const s = await sim(kStill);
  const c = await subscribe(s, 1, 3, 10);
  const rows = depthOf(c, 3);
  assert.equal(rows.length, 20, 'ten rows a side before the answer to the next request');
  for (const side of ['1', '0']) {
    const mine = rows.filter((f) => f[6] === side);
    assert.deepEqual(
      mine.map((f) => [f[3], f[5]]),
      Array.from({ length: 10 }, (_, i) => [String(i), '0']),
      `side ${side}`,
    );
  }
  const { bids, asks } = bookFrom(rows);
  assert.ok(bids[0][0] < asks[0][0], 'bids below asks');
});

test('a second client and a second subscription see the same book', async () => {
  const s = await sim(kStill);
  const first = await subscribe(s, 1, 3, 10);
  const second = await subscribe(s, 2, 5, 10);
  first.send(reqMktDepth(4, 'AAPL', 10));
  await roundTrip(first);
  const book = bookFrom(depthOf(first, 3));
  assert.equal(book.bids.length, 10);
  assert.deepEqual(bookFrom(depthOf(second, 5)), book);
  assert.deepEqual(bookFrom(depthOf(first, 4)), book);
});

test('--venues-per-price 3 quotes each price from three venues: 30 rows make ten levels', async () => {
  const s = await sim([...kStill, '--venues-per-price', '3']);
  const c = await subscribe(s, 1, 3, 30);
  const book = bookFrom(depthOf(c, 3));
  for (const rows of [book.bids, book.asks]) {
    assert.equal(rows.length, 30);
    const levels = new Map();
    for (const [price, , mm] of rows) levels.set(price, [...(levels.get(price) ?? []), mm]);
    assert.equal(levels.size, 10, JSON.stringify(rows));
    for (const venues of levels.values()) assert.equal(new Set(venues).size, 3);
  }
});

test('--today lists the months of a future, and a month at its exchange is a book of price levels', async () => {
  const s = await sim([...kStill, '--today', '20270320']);
  const c = client(s);
  await c.handshake(1);
  c.send(reqFutureData(4, 'ES', 'CME'));
  await c.waitFor((f) => f[0] === '52' && f[2] === '4', 'the end of the lookup');
  const records = c.frames.filter((f) => f[0] === '10' && f[1] === '4');
  // March's last trade date was the day before.
  assert.deepEqual(
    records.map((f) => f[10]),
    ['ESM7', 'ESU7', 'ESZ7', 'ESH8'],
  );
  c.send(reqFutureDepth(6, records[0][13], 'ESM7', 'CME', 10));
  await roundTrip(c);
  const rows = c.frames.filter((f) => f[0] === '12' && f[2] === '6');
  assert.equal(rows.length, 20, 'ten levels a side');
  for (const f of rows) {
    assert.equal(f.length, 8, `no market maker in ${f}`);
    assert.equal((Number(f[6]) * 4) % 1, 0, `${f[6]} on a quarter point`);
  }
  assert.equal(c.frames.filter((f) => f[0] === '4' && f[2] === '6').length, 0, 'no venues notice');
});
