// The gateway's bad days as the sim plays them: broker messages tied to no request, a lost and
// restored link, a gateway that goes quiet, one that restarts, a contract lookup that hangs.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { reqContractData, reqCurrentTime, reqMktDepth, reqTicks, roundTrip } from './raw_client.mjs';
import { scenario, simFixtures } from './sim_fixtures.mjs';
import { bookFrom, until } from './sim_process.mjs';

const { sim, client } = simFixtures();

const isBroker = (code) => (f) => f[0] === '4' && f[1] === '-1' && f[2] === String(code);
const depthOf = (c, reqId) => c.frames.filter((f) => f[0] === '13' && f[2] === String(reqId));
const tradesOf = (c, reqId) => c.frames.filter((f) => f[0] === '99' && f[1] === String(reqId));
// The server hello, the sim's notice that it is one, the accounts, the next id, three farm notices.
const kHandshakeFrames = 7;

test('broker messages carry id -1 and their text, fire at their count, and leave streams running', async () => {
  const s = await sim([
    '--rate',
    '0',
    '--depth-messages',
    '200',
    '--scenario',
    scenario(
      [
        'after 7 messages broker 2103',
        'after 5 depth broker 2104 Market data farm connection is OK:usfarm (again)',
        'after 2 trades broker 10197',
      ].join('\n'),
    ),
  ]);
  const c = client(s);
  await c.handshake();
  c.send(reqTicks(2, 'AAPL'));
  c.send(reqMktDepth(1, 'AAPL', 10));
  await until(() => depthOf(c, 1).length === 200 && tradesOf(c, 2).length >= 2, 'both streams');
  for (const [code, text, precededBy] of [
    ['2103', 'Market data farm connection is broken:usfarm', (c, i) => i === kHandshakeFrames],
    ['2104', 'Market data farm connection is OK:usfarm (again)', (c, i) => c.frames[i - 1] === depthOf(c, 1)[4]],
    ['10197', 'No market data during competing live session', (c, i) => c.frames[i - 1] === tradesOf(c, 2)[1]],
  ]) {
    const sent = c.frames.slice(kHandshakeFrames).filter((f) => f[0] === '4' && f[2] === code);
    assert.equal(sent.length, 1, code);
    assert.deepEqual(sent[0].slice(1, 4), ['-1', code, text]);
    assert.ok(precededBy(c, c.frames.indexOf(sent[0])), `${code} fired at its count`);
  }
});

for (const [name, lines, subscribe, duringOutage, betweenFrames] of [
  [
    'a depth stream paused mid-walk',
    'after 30 depth broker 1100\nafter 41 messages broker 1102',
    (c) => c.send(reqMktDepth(4, 'MSFT', 8)),
    async (c) => {
      await roundTrip(c);
      await roundTrip(c);
    },
    ['49', '49'],
  ],
  // Trades step the walk alone first, so the depth request made in the outage has rows to open
  // with: they must wait for the link too.
  [
    'trades, and depth requested during the outage',
    'after 3 trades broker 1100\nafter 13 messages broker 1102',
    (c) => c.send(reqTicks(5, 'MSFT')),
    async (c) => {
      c.send(reqMktDepth(4, 'MSFT', 8));
      await roundTrip(c);
    },
    ['4', '49'],
  ],
]) {
  test(`1100 holds all market data while requests are answered, 1102 resumes: ${name}`, async () => {
    const s = await sim(['--rate', '0', '--depth-messages', '60', '--dump-book', '--scenario', scenario(lines)]);
    const c = client(s);
    await c.handshake();
    subscribe(c);
    const lost = await c.waitFor(isBroker(1100), 'the 1100');
    assert.equal(lost[3], 'Connectivity between IB and Trader Workstation has been lost.');
    await duringOutage(c);
    const restored = await c.waitFor(isBroker(1102), 'the 1102');
    assert.equal(restored[3], 'Connectivity between IB and TWS has been restored- data maintained.');
    const dump = JSON.parse(await s.stdout.wait(/^\{"req_id":4,/));
    await until(() => depthOf(c, 4).length === 60, 'the rest of the depth stream');
    const between = c.frames.slice(c.frames.indexOf(lost) + 1, c.frames.indexOf(restored));
    assert.deepEqual(
      between.map((f) => f[0]),
      betweenFrames,
    );
    assert.deepEqual(
      bookFrom(depthOf(c, 4)),
      { bids: dump.bids, asks: dump.asks },
      'no row was lost or sent twice across the outage',
    );
  });
}

test('1101 forgets every subscription without a word, and a new request streams', async () => {
  const s = await sim(['--rate', '0', '--scenario', scenario('after 30 depth broker 1101\n')]);
  const c = client(s);
  await c.handshake();
  c.send(reqTicks(2, 'AAPL'));
  c.send(reqMktDepth(1, 'AAPL', 10));
  const restored = await c.waitFor(isBroker(1101), 'the 1101');
  assert.equal(restored[3], 'Connectivity between IB and TWS has been restored- data lost.');
  await roundTrip(c);
  await s.stderr.wait(/^sent depth req_id=1 count=30$/);
  await s.stderr.wait(/^sent trades req_id=2 count=\d+$/);
  c.send(reqMktDepth(3, 'AAPL', 10));
  await until(() => depthOf(c, 3).length === 30, 'the new stream, itself forgotten at 30');
  await roundTrip(c);
  const forgotten = (f) =>
    (f[0] === '13' && f[2] === '1') || (f[0] === '99' && f[1] === '2') || (f[0] === '4' && ['1', '2'].includes(f[1]));
  assert.deepEqual(c.frames.slice(c.frames.indexOf(restored) + 1).filter(forgotten), []);
  assert.equal(depthOf(c, 1).length, 30);
});

for (const [name, line, subscribe, framesBefore] of [
  ['after the handshake', 'after 7 messages silence', async () => {}, kHandshakeFrames],
  [
    'mid-stream',
    'after 25 depth silence',
    async (c) => {
      c.send(reqMktDepth(1, 'AAPL', 10));
      await until(() => depthOf(c, 1).length === 25, '25 depth rows');
    },
    kHandshakeFrames + 1 + 25,
  ],
]) {
  test(`silence ${name}: nothing sent or answered, the socket open and still read`, async () => {
    const s = await sim(['--rate', '0', '--scenario', scenario(line)]);
    const c = client(s);
    await c.handshake();
    await subscribe(c);
    await s.stderr.wait(/^conn 1 silent$/);
    c.send(reqCurrentTime());
    c.send(reqContractData(7, 'AAPL'));
    await s.stderr.wait(/^recv REQ_CONTRACT_DATA req_id=7 symbol=AAPL$/);
    assert.ok(s.stderr.lines.includes('recv REQ_CURRENT_TIME'));
    // Answers to the first connection would have been written before the second's handshake.
    await client(s).handshake(2);
    assert.equal(c.frames.length, framesBefore);
    assert.equal(c.tail.length, 0);
    assert.equal(c.closed, false);
  });
}

test('restart drops every connection, refuses connections for its seconds, then starts afresh', async () => {
  const s = await sim(['--scenario', scenario('after 8 messages restart 5\n')]);
  const [a, b] = [client(s), client(s)];
  await a.handshake(1);
  await b.handshake(2);
  a.send(reqCurrentTime());
  await Promise.all([a.waitClosed(), b.waitClosed()]);
  await s.stderr.wait(/^restart: dropped 2 connection\(s\), not listening for 5 s$/);
  const droppedSeen = Date.now();
  const early = client(s);
  await until(() => early.closed || early.connected, 'the early connect to end');
  if (early.connected) {
    assert.ok(Date.now() - droppedSeen >= 5000, 'a connection was accepted while down');
  } else {
    assert.equal(early.error?.code, 'ECONNREFUSED');
  }
  await s.stderr.wait(new RegExp(`^restart: listening again on 127\\.0\\.0\\.1:${s.port}$`));
  const fresh = client(s);
  await fresh.handshake(3);
  fresh.send(reqCurrentTime());
  await fresh.waitClosed();
  await s.stderr.wait(/^conn 3 restarts the server for 5 s$/);
});

test('--no-contract-answer logs the lookup, never answers it, and still streams', async () => {
  const s = await sim(['--no-contract-answer']);
  const c = client(s);
  await c.handshake();
  c.send(reqContractData(1, 'AAPL'));
  c.send(reqContractData(2, 'NOSUCH'));
  await roundTrip(c);
  await s.stderr.wait(/^recv REQ_CONTRACT_DATA req_id=2 symbol=NOSUCH$/);
  assert.deepEqual(
    c.frames.slice(kHandshakeFrames).map((f) => f[0]),
    ['49'],
  );
  c.send(reqMktDepth(3, 'AAPL', 5));
  await until(() => depthOf(c, 3).length >= 5, 'depth rows');
});

for (const [code, ends] of [
  ['316', true],
  ['10197', false],
]) {
  test(`depth error ${code} ${ends ? 'ends that depth stream' : 'leaves the stream running'}`, async () => {
    const s = await sim([
      '--rate',
      '0',
      '--depth-messages',
      '100',
      '--scenario',
      scenario(`after 5 depth error ${code}\n`),
    ]);
    const c = client(s);
    await c.handshake();
    c.send(reqMktDepth(1, 'AAPL', 10));
    const error = await c.waitFor((f) => f[0] === '4' && f[2] === code, `the ${code}`);
    assert.equal(error[1], '1');
    await roundTrip(c);
    if (!ends) {
      await until(() => depthOf(c, 1).length === 100, 'the whole stream');
      return;
    }
    assert.equal(depthOf(c, 1).length, 5);
    await s.stderr.wait(/^sent depth req_id=1 count=5$/);
    c.send(reqMktDepth(2, 'AAPL', 10));
    await until(() => depthOf(c, 2).length === 5, 'a new request streaming until its own halt');
  });
}
