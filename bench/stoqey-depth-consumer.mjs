// The same depth stream as quelmir-feed-bench, consumed by the @stoqey/ib Node client over
// loopback: N market-depth events counted from the request on.
//
//   node bench/stoqey-depth-consumer.mjs --host 127.0.0.1 --port 4002 --symbol AAPL --count 200000 [--rows 10]
import { parseArgs } from 'node:util';
import { EventName, IBApi, SecType } from '@stoqey/ib';

const { values } = parseArgs({
  options: {
    host: { type: 'string', default: '127.0.0.1' },
    port: { type: 'string' },
    symbol: { type: 'string', default: 'AAPL' },
    count: { type: 'string' },
    rows: { type: 'string', default: '10' },
    'client-id': { type: 'string', default: '2100' },
  },
});
const count = Number(values.count);
if (!values.port || !(count > 0)) {
  console.error('usage: stoqey-depth-consumer.mjs --port P --count N [--host H] [--symbol S] [--rows R]');
  process.exit(2);
}

const ib = new IBApi({ host: values.host, port: Number(values.port) });
const contract = { symbol: values.symbol, secType: SecType.STK, exchange: 'SMART', currency: 'USD' };
let taken = 0;
let started = 0n;

function finish() {
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  console.log(`${taken} updates in ${seconds.toFixed(3)} s = ${Math.round(taken / seconds)} updates/s`);
  ib.disconnect();
  process.exit(0);
}

const onDepth = () => {
  if (++taken === count) finish();
};
ib.on(EventName.updateMktDepth, onDepth);
ib.on(EventName.updateMktDepthL2, onDepth);
ib.on(EventName.error, (error, code, reqId) => {
  if (reqId !== -1 && !(code >= 2100 && code <= 2199)) console.error(`error ${code} for ${reqId}: ${error.message}`);
});
ib.on(EventName.disconnected, () => {
  if (taken < count) {
    console.error(`disconnected after ${taken} updates`);
    process.exit(1);
  }
});
ib.once(EventName.nextValidId, () => {
  started = process.hrtime.bigint();
  ib.reqMktDepth(1, contract, Number(values.rows), true);
});
ib.connect(Number(values['client-id']));
