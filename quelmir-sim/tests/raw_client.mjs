// A bare TWS wire client for poking the sim where a library would hide the bytes: it frames
// requests, splits replies into frames of NUL-terminated fields and keeps any partial tail.
import net from 'node:net';

import { until } from './sim_process.mjs';

const frame = (payload) => {
  const body = Buffer.from(payload, 'latin1');
  const header = Buffer.alloc(4);
  header.writeUInt32BE(body.length);
  return Buffer.concat([header, body]);
};

export const request = (...fields) => frame(fields.map((f) => `${f}\0`).join(''));
export const startApi = (clientId) => request(71, 2, clientId, '');
export const reqContractData = (reqId, symbol) =>
  request(9, 8, reqId, 0, symbol, 'STK', '', '', '', '', 'SMART', '', 'USD', '', '', 0, '', '', '');
export const reqMktDepth = (reqId, symbol, rows) =>
  request(10, 5, reqId, 0, symbol, 'STK', '', '', '', '', 'SMART', '', 'USD', '', '', rows, 1, '');
export const reqTicks = (reqId, symbol, type = 'AllLast') =>
  request(97, reqId, 0, symbol, 'STK', '', '', '', '', 'SMART', '', 'USD', '', '', type, 0, 0);
export const reqCurrentTime = () => request(49, 1);
// A future by its root and exchange, every listed month; then one month by its conId.
export const reqFutureData = (reqId, root, exchange) =>
  request(9, 8, reqId, 0, root, 'FUT', '', '', '', '', exchange, '', 'USD', '', '', 0, '', '', '');
export const reqFutureDepth = (reqId, conId, localSymbol, exchange, rows) =>
  request(10, 5, reqId, conId, '', 'FUT', '', '', '', '', exchange, '', 'USD', localSymbol, '', rows, 0, '');

export class RawClient {
  constructor(port) {
    this.frames = [];
    this.tail = Buffer.alloc(0);
    this.closed = false;
    this.connected = false;
    this.error = null; // e.g. ECONNREFUSED
    this.socket = net.connect({ host: '127.0.0.1', port });
    this.socket.on('connect', () => {
      this.connected = true;
    });
    this.socket.on('data', (data) => this.onData(data));
    this.socket.on('close', () => {
      this.closed = true;
    });
    this.socket.on('error', (error) => {
      this.error = error;
    });
  }

  onData(data) {
    this.tail = Buffer.concat([this.tail, data]);
    while (this.tail.length >= 4) {
      const length = this.tail.readUInt32BE(0);
      if (this.tail.length < 4 + length) break;
      const fields = this.tail
        .subarray(4, 4 + length)
        .toString('utf8')
        .split('\0');
      fields.pop(); // every field ends in NUL, so the last piece is empty
      this.frames.push(fields);
      this.tail = this.tail.subarray(4 + length);
    }
  }

  send(bytes) {
    this.socket.write(bytes);
  }
  hello(range = 'v100..200') {
    this.send(Buffer.concat([Buffer.from('API\0', 'latin1'), frame(range)]));
  }
  async handshake(clientId = 1, range = 'v100..200') {
    this.hello(range);
    this.send(startApi(clientId));
    await this.waitFor((f) => f[0] === '9', 'nextValidId');
  }
  waitFor(match, what) {
    return until(() => this.frames.some(match), what).then(() => this.frames.find(match));
  }
  waitClosed() {
    return until(() => this.closed, 'the sim to close the connection');
  }
  close() {
    this.socket.destroy();
  }
}

const isTime = (f) => f[0] === '49';

// The sim answers in order, so whatever it would have sent before this answer is in by then.
export async function roundTrip(c) {
  const before = c.frames.filter(isTime).length;
  c.send(reqCurrentTime());
  await until(() => c.frames.filter(isTime).length > before, 'the current time');
}
