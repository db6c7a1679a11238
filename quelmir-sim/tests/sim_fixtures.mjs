// What every wire-level test file needs: sims and bare clients that are stopped after its last
// test, and scenario files written on the fly.
import fs from 'node:fs';
import { after } from 'node:test';
import os from 'node:os';
import path from 'node:path';

import { RawClient } from './raw_client.mjs';
import { startSim } from './sim_process.mjs';

export function simFixtures() {
  const sims = [];
  const clients = [];
  after(async () => {
    for (const c of clients) c.close();
    for (const s of sims) await s.stop();
  });
  return {
    async sim(args = []) {
      const s = await startSim(args);
      sims.push(s);
      return s;
    },
    client(s) {
      const c = new RawClient(s.port);
      clients.push(c);
      return c;
    },
  };
}

export function scenario(text) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quelmir-sim-'));
  const file = path.join(dir, 'scenario.txt');
  fs.writeFileSync(file, text);
  return file;
}
