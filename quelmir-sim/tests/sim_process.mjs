// Starts build/bin/quelmir-sim on a free loopback port and lets a test wait, with a bound, for
// the lines it prints: stdout reports (JSON dumps) and stderr's log of what it received.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const simPath = process.env.QUELMIR_SIM ?? path.join(root, 'build', 'bin', 'quelmir-sim');

const kWaitMs = 20000;

class Lines {
  constructor(stream) {
    this.lines = [];
    this.waiters = [];
    readline.createInterface({ input: stream }).on('line', (line) => {
      this.lines.push(line);
      this.waiters = this.waiters.filter((w) => !w.check());
    });
  }

  // Resolves with the first line matching `pattern` (a RegExp or a predicate).
  wait(pattern, what = String(pattern)) {
    const test = typeof pattern === 'function' ? pattern : (l) => pattern.test(l);
    return new Promise((resolve, reject) => {
      const waiter = {
        check: () => {
          const line = this.lines.find(test);
          if (line === undefined) return false;
          clearTimeout(waiter.timer);
          resolve(line);
          return true;
        },
      };
      if (waiter.check()) return;
      waiter.timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        reject(new Error(`timed out waiting for ${what}; got:\n${this.lines.join('\n')}`));
      }, kWaitMs);
      this.waiters.push(waiter);
    });
  }
}

export async function startSim(args = []) {
  const child = spawn(simPath, ['--port', '0', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  const sim = { child, stdout: new Lines(child.stdout), stderr: new Lines(child.stderr) };
  const exited = once(child, 'exit');
  const listening = await Promise.race([
    sim.stdout.wait(/^listening 127\.0\.0\.1:\d+$/, 'the listening line'),
    exited.then(([code]) => {
      throw new Error(`quelmir-sim exited with ${code}: ${sim.stderr.lines.join('\n')}`);
    }),
    once(child, 'error').then(([error]) => {
      throw new Error(`cannot start ${simPath}: ${error.message}`);
    }),
  ]);
  sim.port = Number(listening.split(':')[1]);
  sim.stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    child.kill('SIGTERM');
    const [code, signal] = await exited;
    return { code, signal };
  };
  return sim;
}

// Resolves once `condition()` holds, polling at every turn of the event loop's timers.
export async function until(condition, what, timeoutMs = kWaitMs) {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

// Applies one depth row to a side kept as the broker numbers it: an insert (0) puts the row at
// its position and pushes the rows from there down, an update (1) replaces the row there, a
// delete (2) removes it and pulls the rows below up. `row` is [price, size, marketMaker].
export function applyDepthRow(rows, position, operation, row) {
  if (operation === 0) rows.splice(position, 0, row);
  else if (operation === 2) rows.splice(position, 1);
  else rows[position] = row;
}

// Both sides of a book built from depth frames (message 13) as a receiver applies them.
export function bookFrom(depthFrames) {
  const book = { bids: [], asks: [] };
  for (const [, , , pos, mm, op, side, price, size] of depthFrames) {
    applyDepthRow(side === '1' ? book.bids : book.asks, Number(pos), Number(op), [Number(price), Number(size), mm]);
  }
  return book;
}
