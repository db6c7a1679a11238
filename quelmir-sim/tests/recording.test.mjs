// The recording proxy and the replay from the outside: files per connection, a replay that
// answers a bare client with the recorded frames under its own ids, cut and foreign files, and
// the CSV export.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import readline from 'node:readline';
import path from 'node:path';
import { test } from 'node:test';

import { reqMktDepth, startApi } from './raw_client.mjs';
import { scenario, simFixtures } from './sim_fixtures.mjs';
import { simPath, until } from './sim_process.mjs';

const { sim, client } = simFixtures();
const isDepth = (f) => f[0] === '13';
const kDepthRows = 25;

const workdir = () => fs.mkdtempSync(path.join(os.tmpdir(), 'quelmir-record-'));
const runSim = (args) => spawnSync(simPath, args, { encoding: 'utf8', timeout: 60000 });
const csvRows = (file) => fs.readFileSync(file, 'utf8').trimEnd().split('\n').slice(1);

// Records one client's AAPL depth, and a second connection that only says hello.
async function record(dir) {
  const gateway = await sim(['--rate', '0', '--depth-messages', String(kDepthRows)]);
  const file = path.join(dir, 'session.qlmrec');
  const proxy = await sim(['--upstream', `127.0.0.1:${gateway.port}`, '--record', file]);
  const first = client(proxy);
  await first.handshake();
  first.send(reqMktDepth(4, 'AAPL', 5));
  await until(() => first.frames.filter(isDepth).length === kDepthRows, 'the live depth rows');
  const second = client(proxy);
  await second.handshake(2);
  first.close();
  second.close();
  await proxy.stderr.wait(/^conn 1 closed$/);
  await proxy.stderr.wait(/^conn 2 closed$/);
  return { file, live: first.frames.filter(isDepth) };
}

test('a replay answers a new client with the recorded frames under its own request ids', async () => {
  const dir = workdir();
  const { file, live } = await record(dir);
  assert.ok(fs.existsSync(`${file}.2`), 'the second connection has a file of its own');

  const replay = await sim(['--replay', file, '--speed', '0']);
  const c = client(replay);
  await c.handshake();
  c.send(reqMktDepth(9, 'AAPL', 5));
  c.send(reqMktDepth(10, 'NOSUCH', 5));
  await until(() => c.frames.filter(isDepth).length === kDepthRows, 'the replayed depth rows');
  const replayed = c.frames.filter(isDepth);
  assert.ok(replayed.every((f) => f[2] === '9'));
  const withoutId = (f) => [...f.slice(0, 2), ...f.slice(3)];
  assert.deepEqual(replayed.map(withoutId), live.map(withoutId));
  const refusal = await c.waitFor((f) => f[0] === '4' && f[1] === '10', 'the unknown symbol');
  assert.equal(refusal[2], '200');
});

test('a recording cut inside its last frame exports what is whole, with a warning', async () => {
  const dir = workdir();
  const { file } = await record(dir);
  const whole = runSim(['--replay', file, '--export-csv', path.join(dir, 'whole')]);
  assert.equal(whole.status, 0, whole.stderr);
  assert.doesNotMatch(whole.stderr, /WARN/);
  assert.equal(csvRows(path.join(dir, 'whole', 'depth.csv')).length, kDepthRows);
  assert.deepEqual(csvRows(path.join(dir, 'whole', 'trades.csv')), []);
  const [, symbol, reqId, , , operation, side] = csvRows(path.join(dir, 'whole', 'depth.csv'))[0].split(',');
  assert.deepEqual([symbol, reqId, operation], ['AAPL', '4', 'insert']);
  assert.match(side, /^(bid|ask)$/);

  const bytes = fs.readFileSync(file);
  const cut = path.join(dir, 'cut.qlmrec');
  fs.writeFileSync(cut, bytes.subarray(0, bytes.length - 3));
  const partial = runSim(['--replay', cut, '--export-csv', path.join(dir, 'cut')]);
  assert.equal(partial.status, 0, partial.stderr);
  assert.match(partial.stderr, /WARN .*cut-off or damaged record/);
  assert.equal(csvRows(path.join(dir, 'cut', 'depth.csv')).length, kDepthRows - 1);
});

// The gateway's nightly restart under a recording: the viewer must see the close at once (to
// reconnect), the file must hold every row up to the close, and the proxy must record the
// reconnection to a file of its own.
test('a gateway restart closes the client, keeps the rows before it and records the reconnection', async () => {
  const dir = workdir();
  const gateway = await sim([
    '--rate',
    '0',
    '--depth-messages',
    String(kDepthRows),
    '--scenario',
    scenario(`after ${kDepthRows} depth restart 1\n`),
  ]);
  const file = path.join(dir, 'day.qlmrec');
  const proxy = await sim(['--upstream', `127.0.0.1:${gateway.port}`, '--record', file]);
  const before = client(proxy);
  await before.handshake();
  before.send(reqMktDepth(4, 'AAPL', 5));
  await before.waitClosed();
  assert.equal(before.frames.filter(isDepth).length, kDepthRows);
  await proxy.stderr.wait(/^conn 1 closed$/);

  const exported = runSim(['--replay', file, '--export-csv', path.join(dir, 'before')]);
  assert.equal(exported.status, 0, exported.stderr);
  assert.doesNotMatch(exported.stderr, /WARN/);
  assert.equal(csvRows(path.join(dir, 'before', 'depth.csv')).length, kDepthRows);

  // Back after its pause: the viewer's next attempt gets through and is recorded beside the first.
  // Attempts while the gateway is away are closed at once and leave no file.
  let after;
  for (const deadline = Date.now() + 60000; after === undefined && Date.now() < deadline;) {
    const attempt = client(proxy);
    attempt.hello();
    attempt.send(startApi(1));
    await until(() => attempt.closed || attempt.frames.some((f) => f[0] === '9'), 'an answer or a close');
    if (attempt.closed) await new Promise((r) => setTimeout(r, 100));
    else after = attempt;
  }
  assert.ok(after, 'the gateway never came back through the proxy');
  const recording = await proxy.stderr.wait(/^conn (?!1 )\d+ recording to /);
  after.send(reqMktDepth(5, 'AAPL', 5));
  await until(() => after.frames.filter(isDepth).length === kDepthRows, 'the depth rows after the restart');
  after.close();
  const second = recording.replace(/^conn \d+ recording to /, '');
  assert.match(second, /day\.qlmrec\.\d+$/);
  await proxy.stderr.wait(new RegExp(`^${recording.split(' ').slice(0, 2).join(' ')} closed$`));
  const replayed = runSim(['--replay', second, '--export-csv', path.join(dir, 'after')]);
  assert.equal(replayed.status, 0, replayed.stderr);
  assert.equal(csvRows(path.join(dir, 'after', 'depth.csv')).length, kDepthRows);
});

test('a file that is not a recording is refused with a reason', () => {
  const dir = workdir();
  const notes = path.join(dir, 'notes.txt');
  fs.writeFileSync(notes, 'API\0 not a recording at all\n');
  for (const args of [
    ['--replay', notes],
    ['--replay', notes, '--export-csv', dir],
  ]) {
    const run = runSim(args);
    assert.notEqual(run.status, 0);
    assert.match(run.stderr, /cannot replay .*notes\.txt: not a recording/);
  }
});

test('a proxy whose gateway is gone closes the client at once and says why', async () => {
  const gone = await sim();
  await gone.stop();
  const proxy = await sim(['--upstream', `127.0.0.1:${gone.port}`, '--record', path.join(workdir(), 'never.qlmrec')]);
  const c = client(proxy);
  c.hello();
  await c.waitClosed();
  await proxy.stderr.wait(/^conn 1 error: cannot reach the upstream gateway 127\.0\.0\.1:\d+: /);
});

test('--host puts the listening socket on another loopback address', async () => {
  const gateway = await sim();
  const proxy = spawn(
    simPath,
    [
      '--host',
      '127.0.0.2',
      '--port',
      '0',
      '--upstream',
      `127.0.0.1:${gateway.port}`,
      '--record',
      path.join(workdir(), 'host.qlmrec'),
    ],
    { stdio: ['ignore', 'pipe', 'ignore'] },
  );
  try {
    const [line] = await once(readline.createInterface({ input: proxy.stdout }), 'line');
    const match = /^listening 127\.0\.0\.2:(\d+)$/.exec(line);
    assert.ok(match, line);
    const socket = net.connect({ host: '127.0.0.2', port: Number(match[1]) });
    await once(socket, 'connect');
    socket.destroy();
  } finally {
    proxy.kill('SIGTERM');
    await once(proxy, 'exit');
  }
});
