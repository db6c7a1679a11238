// The sim's test controls and its robustness, seen from the wire: what the client tests rely on.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { reqContractData, reqMktDepth, reqTicks, startApi } from './raw_client.mjs';
import { scenario, simFixtures } from './sim_fixtures.mjs';
import { applyDepthRow, startSim, until } from './sim_process.mjs';

const { sim, client } = simFixtures();
const isDepth = (f) => f[0] === '13';
// The server hello, the sim's notice that it is one, the accounts, the next id, three farm notices.
const kHandshakeFrames = 7;

// Before anything else of the API the sim says that it is one, in a notice of the gateway's own
// form; then the accounts, the next order id and the farm notices.
test("the version is min(client max, --max-version) and errors take that version's layout", async () => {
  for (const [max, range, version, farm] of [
    [200, 'v100..200', '200', (f) => f[1] === '-1' && f[2] === '2104' && f.length === 6],
    [176, 'v100..200', '176', (f) => f[1] === '2' && f[3] === '2104' && f[5] === ''],
    [200, 'v100..187', '187', (f) => f[1] === '2' && f[3] === '2104' && f.length === 6],
    [200, 'v164', '164', (f) => f[1] === '2' && f[3] === '2104' && f.length === 5],
  ]) {
    const s = await sim(['--max-version', String(max)]);
    const c = client(s);
    await c.handshake(3, range);
    assert.deepEqual(c.frames[0].slice(0, 1), [version], `${max} ${range}`);
    assert.match(c.frames[0][1], /^\d{8} \d\d:\d\d:\d\d GMT$/);
    const notice = c.frames[1];
    const code = notice.indexOf('2199');
    assert.ok(notice[0] === '4' && notice[code - 1] === '-1', `${range}: ${JSON.stringify(notice)}`);
    assert.equal(notice[code + 1], "Simulated gateway (quelmir-sim): the market data is made up, not the broker's");
    assert.equal(notice.length, c.frames[4].length, 'the notice has the layout of the farm notices');
    assert.deepEqual(c.frames[2], ['15', '1', 'DU1234567']);
    assert.deepEqual(c.frames[3], ['9', '1', '1']);
    await c.waitFor((f) => f[0] === '4' && f.includes('2158'), 'the last farm notice');
    assert.ok(c.frames.slice(4, 7).every((f) => f[0] === '4'));
    assert.ok(farm(c.frames[4]), `${range}: ${JSON.stringify(c.frames[4])}`);
  }
});

test('garbage and oversized frames end that connection only, with a line on stderr', async () => {
  const s = await sim();
  const junk = client(s);
  junk.send(Buffer.from('GET / HTTP/1.1\r\n\r\n'));
  await junk.waitClosed();
  await s.stderr.wait(/^conn 1 error: the client did not open with "API\\0"$/);
  const huge = client(s);
  huge.send(Buffer.from([0x41, 0x50, 0x49, 0, 0xff, 0xff, 0xff, 0xff]));
  await huge.waitClosed();
  await s.stderr.wait(/^conn 2 error: bad frame length 4294967295/);
  const bad = client(s);
  await bad.handshake();
  bad.send(Buffer.from([0, 0, 0, 4, 0x31, 0x30, 0, 0x78])); // REQ_MKT_DEPTH cut short
  await bad.waitClosed();
  await s.stderr.wait(/^conn 3 error: /);
  const good = client(s);
  await good.handshake();
  await s.stderr.wait(/^conn 3 closed$/);
});

test('fifty clients at once each get their own handshake and stream', async () => {
  const s = await sim(['--rate', '100']);
  const many = Array.from({ length: 50 }, () => client(s));
  await Promise.all(many.map((c, i) => c.handshake(100 + i)));
  many.forEach((c, i) => c.send(reqMktDepth(i + 1, 'AAPL', 5)));
  await Promise.all(many.map((c) => until(() => c.frames.filter(isDepth).length >= 5, 'depth')));
  many.forEach((c, i) => assert.ok(c.frames.filter(isDepth).every((f) => f[2] === String(i + 1))));
});

test('--close-in-handshake and --no-handshake', async () => {
  const closing = await sim(['--close-in-handshake']);
  const c = client(closing);
  c.hello();
  c.send(startApi(1));
  await c.waitClosed();
  assert.equal(c.frames.length, 1, 'only the server hello came before the close');

  const silent = await sim(['--no-handshake']);
  const d = client(silent);
  d.hello();
  d.send(startApi(1));
  d.send(reqContractData(1, 'AAPL'));
  await silent.stderr.wait(/^recv REQ_CONTRACT_DATA req_id=1 symbol=AAPL$/);
  assert.equal(d.frames.length + d.tail.length, 0);
  assert.equal(d.closed, false);
});

test('contract data: several records, none, empty industry; refusals of depth and ticks', async () => {
  const s = await sim(['--reject-depth', '10092', '--reject-ticks', '10190']);
  const c = client(s);
  await c.handshake();
  c.send(reqContractData(1, 'EMPTY'));
  c.send(reqContractData(2, 'NOIND'));
  c.send(reqMktDepth(3, 'AAPL', 10));
  c.send(reqTicks(4, 'AAPL'));
  await c.waitFor((f) => f[0] === '4' && f[1] === '4', 'the tick refusal');
  const mine = c.frames.slice(kHandshakeFrames);
  assert.deepEqual(mine[0], ['52', '1', '1']);
  assert.equal(mine[1][0], '10');
  assert.ok(mine[1].includes('NO INDUSTRY CO'));
  assert.deepEqual(mine[2], ['52', '1', '2']);
  assert.deepEqual(mine[3].slice(1, 4), [
    '3',
    '10092',
    'Deep market data is not supported for this combination of security type/exchange',
  ]);
  assert.deepEqual(mine[4].slice(1, 4), ['4', '10190', 'Max number of tick-by-tick requests has been reached.']);
});

test('a 317 reset: the sim empties its rows and a receiver that clears too ends with them', async () => {
  const s = await sim([
    '--rate',
    '0',
    '--depth-messages',
    '80',
    '--dump-book',
    '--scenario',
    scenario('after 30 depth error 317\nafter 40 depth notice 2119 Market data farm is connecting:usfarm\n'),
  ]);
  const c = client(s);
  await c.handshake();
  c.send(reqMktDepth(7, 'MSFT', 6));
  const dump = JSON.parse(await s.stdout.wait(/^\{"req_id":7,/));
  await until(() => c.frames.filter(isDepth).length === 80, 'all depth messages');
  const book = { bids: [], asks: [] };
  const events = [];
  for (const f of c.frames.slice(kHandshakeFrames)) {
    if (f[0] === '4') {
      events.push(f[2]);
      if (f[2] === '317') {
        book.bids = [];
        book.asks = [];
      }
      continue;
    }
    const [, , , pos, mm, op, side, price, size] = f;
    applyDepthRow(side === '1' ? book.bids : book.asks, Number(pos), Number(op), [Number(price), Number(size), mm]);
  }
  assert.deepEqual(events, ['2152', '317', '2119']);
  const depth = c.frames.filter(isDepth);
  const afterReset = depth.slice(30);
  assert.equal(afterReset[0][5], '0', 'the first row after the reset is an insert');
  assert.deepEqual(book, { bids: dump.bids, asks: dump.asks });
});

for (const [name, script, check] of [
  [
    'drop',
    'after 8 messages drop',
    async (c) => {
      await c.waitClosed();
      assert.equal(c.frames.length, 8);
    },
  ],
  [
    'malformed',
    'after 8 messages malformed',
    async (c) => {
      const bad = await c.waitFor((f) => f[7] === 'abc', 'the malformed frame');
      assert.deepEqual(bad.slice(0, 3), ['13', '1', '5']);
      assert.equal(c.frames.indexOf(bad), 8);
    },
  ],
  [
    'oversized',
    'after 7 messages oversized',
    async (c) => {
      await until(() => c.tail.length >= 4 && c.tail.readUInt32BE(0) === 0x1000000, 'the header');
      assert.equal(c.frames.length, 7);
    },
  ],
  [
    'stall',
    'after 6 messages stall',
    async (c, s) => {
      await until(() => c.tail.length >= 4, 'half a frame');
      c.send(reqContractData(9, 'AAPL'));
      await s.stderr.wait(/^recv REQ_CONTRACT_DATA req_id=9 symbol=AAPL$/);
      assert.equal(c.frames.length, 6);
      assert.ok(c.tail.length < 4 + c.tail.readUInt32BE(0));
    },
  ],
]) {
  test(`scenario: after N messages ${name}`, async () => {
    const s = await sim(['--rate', '50', '--scenario', scenario(`# ${name}\n${script}\n`)]);
    const c = client(s);
    c.hello();
    c.send(startApi(1));
    c.send(reqMktDepth(5, 'AAPL', 10));
    await check(c, s);
  });
}

test('SIGTERM ends the sim cleanly while clients are streaming', async () => {
  const s = await startSim(['--rate', '0']);
  const c = client(s);
  await c.handshake();
  c.send(reqMktDepth(1, 'AAPL', 10));
  await until(() => c.frames.filter(isDepth).length > 1000, 'a fast stream');
  assert.deepEqual(await s.stop(), { code: 0, signal: null });
});
