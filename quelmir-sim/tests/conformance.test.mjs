// A third-party TWS API client (@stoqey/ib, which speaks server versions up to 193) against the
// simulated gateway: the handshake, contract details, SMART depth rows and AllLast trades must
// arrive exactly as the sim sent them, at every version both ends speak.
import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';

import ib from '@stoqey/ib';

import { applyDepthRow, startSim, until } from './sim_process.mjs';

const { IBApi, EventName } = ib;
const stock = (symbol) => ({ symbol, secType: 'STK', exchange: 'SMART', currency: 'USD' });

// Records everything the client emits that the tests look at.
function record(api) {
  const got = {
    errors: [],
    infos: [],
    details: new Map(),
    detailsEnd: new Set(),
    depth: new Map(),
    depthCount: new Map(),
    trades: new Map(),
    disconnected: false,
  };
  api.on(EventName.error, (err, code, reqId) => got.errors.push({ text: err.message, code, reqId }));
  api.on(EventName.info, (text, code) => got.infos.push({ text, code }));
  api.on(EventName.managedAccounts, (accounts) => {
    got.accounts = accounts;
  });
  api.on(EventName.nextValidId, (id) => {
    got.nextValidId = id;
  });
  api.on(EventName.disconnected, () => {
    got.disconnected = true;
  });
  api.on(EventName.contractDetails, (reqId, d) => {
    if (!got.details.has(reqId)) got.details.set(reqId, []);
    got.details.get(reqId).push(d);
  });
  api.on(EventName.contractDetailsEnd, (reqId) => got.detailsEnd.add(reqId));
  // The book as the broker numbers it: each side a list that inserts and deletes shift.
  api.on(EventName.updateMktDepthL2, (id, position, mm, operation, side, price, size) => {
    if (!got.depth.has(id)) got.depth.set(id, { bids: [], asks: [] });
    got.depthCount.set(id, (got.depthCount.get(id) ?? 0) + 1);
    const rows = side === 1 ? got.depth.get(id).bids : got.depth.get(id).asks;
    applyDepthRow(rows, position, operation, [price, size, mm]);
  });
  api.on(EventName.tickByTickAllLast, (reqId, tickType, time, price, size, attrib, exchange) => {
    if (!got.trades.has(reqId)) got.trades.set(reqId, []);
    got.trades.get(reqId).push({ tickType, row: [Number(time), price, size, exchange] });
  });
  return got;
}

// Runs `body` with a connected client and always disconnects it afterwards.
async function withClient(sim, clientId, body) {
  const api = new IBApi({ host: '127.0.0.1', port: sim.port });
  const got = record(api);
  api.connect(clientId);
  try {
    await body(api, got);
  } finally {
    api.disconnect();
  }
}

const dumpFor = (sim, reqId) =>
  sim.stdout.wait((l) => l.startsWith(`{"req_id":${reqId},`), `the dump of req_id ${reqId}`).then(JSON.parse);
const countOf = (line) => Number(/count=(\d+)/.exec(line)[1]);

const sims = [];
after(async () => {
  for (const sim of sims) await sim.stop();
});

for (const version of [164, 176, 193]) {
  describe(`server version ${version}`, () => {
    test('handshake, contract details, depth rows and trades as the sim sent them', async () => {
      const sim = await startSim([
        '--max-version',
        String(version),
        '--rate',
        '500',
        '--seed',
        String(version),
        '--depth-messages',
        '400',
        '--dump-book',
        '--dump-trades',
      ]);
      sims.push(sim);
      await withClient(sim, 1100, async (api, got) => {
        await until(() => got.nextValidId !== undefined && got.accounts !== undefined, 'start-up');
        assert.equal(api.serverVersion, version);
        assert.equal(got.accounts, 'DU1234567');
        await sim.stderr.wait(/^recv HELLO v100\.\.193$/);
        await sim.stderr.wait(/^recv START_API client_id=1100$/);
        await until(() => [2104, 2106, 2158].every((c) => got.infos.some((i) => i.code === c)), 'the farm notices');
        // The sim says what it is, and the client takes it as a notice like the farms'.
        const simulated = got.infos.filter((i) => i.code === 2199);
        assert.equal(simulated.length, 1, JSON.stringify(got.infos));
        assert.match(simulated[0].text, /^Simulated gateway \(quelmir-sim\): /);
        assert.deepEqual(
          got.errors.filter((e) => e.reqId === -1),
          [],
        );

        api.reqContractDetails(1, stock('AAPL'));
        api.reqContractDetails(2, stock('NOPE'));
        api.reqContractDetails(5, stock('TWOREC'));
        await until(() => got.detailsEnd.has(1) && got.detailsEnd.has(5), 'contract data end');
        const [aapl] = got.details.get(1);
        assert.equal(aapl.longName, 'APPLE INC');
        assert.equal(aapl.industry, 'Technology');
        assert.equal(aapl.category, 'Computers');
        assert.equal(aapl.contract.conId, 265598);
        assert.equal(aapl.contract.primaryExch, 'NASDAQ');
        assert.deepEqual(aapl.secIdList, [{ tag: 'ISIN', value: 'US0378331005' }]);
        assert.equal(aapl.suggestedSizeIncrement, 100);
        assert.deepEqual(
          got.details.get(5).map((d) => d.longName),
          ['FIRST RECORD INC', 'SECOND RECORD INC'],
        );
        await until(() => got.errors.some((e) => e.reqId === 2 && e.code === 200), 'error 200');
        assert.equal(
          got.errors.find((e) => e.reqId === 2).text,
          'No security definition has been found for the request.',
        );

        api.reqMktDepth(3, stock('AAPL'), 10, true, []);
        api.reqTickByTickData(4, stock('AAPL'), 'AllLast', 0, false);
        await sim.stderr.wait(/^recv REQ_MKT_DEPTH req_id=3 symbol=AAPL rows=10 smart=1$/);
        await sim.stderr.wait(/^recv REQ_TICK_BY_TICK_DATA req_id=4 symbol=AAPL type=AllLast$/);
        const book = await dumpFor(sim, 3);
        const trades = await dumpFor(sim, 4);
        const depthSent = countOf(await sim.stderr.wait(/^sent depth req_id=3 /));
        const tradesSent = countOf(await sim.stderr.wait(/^sent trades req_id=4 /));
        assert.equal(depthSent, 400);
        await until(() => got.depthCount.get(3) === depthSent, 'every depth message');
        await until(() => (got.trades.get(4) ?? []).length === tradesSent, 'every trade');

        const notice = got.errors.find((e) => e.reqId === 3);
        assert.equal(notice.code, 2152, 'the depth exchanges notice comes first');
        assert.deepEqual(got.depth.get(3), { bids: book.bids, asks: book.asks });
        // One row over the ten requested for a moment: an insert into a full side comes before
        // the delete at its end.
        const { bids, asks } = book;
        assert.ok(bids.length > 0 && bids.length <= 11 && asks.length > 0 && asks.length <= 11);
        assert.ok(bids[0][0] < asks[0][0]);
        const prices = (rows) => rows.map((r) => r[0]);
        assert.deepEqual(
          prices(bids),
          prices(bids).sort((a, b) => b - a),
          'bids falling',
        );
        assert.deepEqual(
          prices(asks),
          prices(asks).sort((a, b) => a - b),
          'asks rising',
        );

        assert.ok(tradesSent > 0, 'some trades were printed');
        assert.deepEqual(
          got.trades.get(4).map((t) => t.row),
          trades.trades,
        );
        assert.ok(got.trades.get(4).every((t) => t.tickType === 2));
      });
      await sim.stderr.wait(/^conn 1 closed$/);
    });
  });
}

test('a cancelled depth stream stops, and its count is logged', async () => {
  const sim = await startSim(['--rate', '200']);
  sims.push(sim);
  await withClient(sim, 7, async (api, got) => {
    await until(() => got.nextValidId !== undefined, 'start-up');
    assert.equal(api.serverVersion, 193);
    api.reqMktDepth(9, stock('MSFT'), 5, true, []);
    await until(() => (got.depthCount.get(9) ?? 0) >= 20, 'some depth');
    api.cancelMktDepth(9, true);
    await sim.stderr.wait(/^recv CANCEL_MKT_DEPTH req_id=9$/);
    const sent = countOf(await sim.stderr.wait(/^sent depth req_id=9 /));
    await until(() => got.depthCount.get(9) === sent, 'the messages in flight');
    const rows = got.depth.get(9);
    assert.ok(rows.bids.length <= 6 && rows.asks.length <= 6, 'five rows, one more for a moment');
  });
  await sim.stderr.wait(/^conn 1 closed$/);
});

test('a refused client id gets error 326 and the connection closes', async () => {
  const sim = await startSim(['--refuse-client-ids', '5,6']);
  sims.push(sim);
  await withClient(sim, 6, async (api, got) => {
    await until(() => got.disconnected, 'the disconnect');
    const refusal = got.infos.find((i) => i.code === 326);
    assert.ok(refusal, JSON.stringify(got.infos));
    assert.equal(refusal.text, 'Unable to connect as the client id is already in use. Retry with a unique client id.');
    assert.equal(got.nextValidId, undefined);
  });
  await sim.stderr.wait(/^recv START_API client_id=6$/);
});

// The quote requests as @stoqey/ib writes them, field for field; codec_requests_test.cpp pins our
// encoder to the same fields. Where the two clients differ, IB's own is the reference: it sends
// CANCEL_MKT_DATA as version 2, @stoqey/ib as version 1, and the gateway reads the id either way.
test('quote requests go out as our encoder writes them, and the sim reads them', async () => {
  const sim = await startSim([]);
  sims.push(sim);
  await withClient(sim, 8, async (api, got) => {
    const sent = [];
    api.on(EventName.sent, (tokens, text) => sent.push(text.split('\0')));
    await until(() => got.nextValidId !== undefined, 'start-up');
    assert.equal(api.serverVersion, 193);
    const aapl = { conId: 0, ...stock('AAPL') };
    api.reqMarketDataType(3);
    api.reqMktData(5, aapl, '233', false, false);
    api.cancelMktData(5);
    const contract = ['0', 'AAPL', 'STK', '', '', '', '', 'SMART', '', 'USD', '', ''];
    await until(() => sent.length >= 3, 'three requests');
    assert.deepEqual(sent.slice(-3), [
      ['59', '1', '3'],
      ['1', '11', '5', ...contract, '0', '233', '0', '0', ''],
      ['2', '1', '5'],
    ]);
    await sim.stderr.wait(/^recv REQ_MARKET_DATA_TYPE type=3$/);
    await sim.stderr.wait(/^recv REQ_MKT_DATA req_id=5 symbol=AAPL generic=233 snapshot=0$/);
    await sim.stderr.wait(/^recv CANCEL_MKT_DATA req_id=5$/);
  });
  await sim.stderr.wait(/^conn 1 closed$/);
});

// A future's requests as @stoqey/ib writes them, field for field, beside codec_requests_test.cpp's
// rows for our encoder: the lookup of "/ES" at CME with no month, then depth at the exchange
// (not SMART), the tape and the quote line of the month it found, named by the record's fields.
// The strike goes empty, as for a stock. @stoqey/ib leaves a conId and includeExpired it was not
// given empty where IB's own clients, and ours, send 0 for each, so the lookup names both. Only
// the bytes are compared: whether the sim answers for futures is the sim's own tests' to say.
test('futures requests go out as our encoder writes them', async () => {
  const sim = await startSim([]);
  sims.push(sim);
  await withClient(sim, 11, async (api, got) => {
    const sent = [];
    api.on(EventName.sent, (tokens, text) => sent.push(text.split('\0')));
    await until(() => got.nextValidId !== undefined, 'start-up');
    assert.equal(api.serverVersion, 193);
    const esh7 = {
      conId: 495512563,
      symbol: 'ES',
      secType: 'FUT',
      lastTradeDateOrContractMonth: '20270319',
      multiplier: '50',
      exchange: 'CME',
      currency: 'USD',
      localSymbol: 'ESH7',
      tradingClass: 'ES',
    };
    const before = sent.length;
    const es = { conId: 0, symbol: 'ES', secType: 'FUT', exchange: 'CME', currency: 'USD', includeExpired: false };
    api.reqContractDetails(9001, es);
    api.reqMktDepth(7, esh7, 20, false, []);
    api.cancelMktDepth(7, false);
    api.reqTickByTickData(8, esh7, 'AllLast', 0, false);
    api.reqMktData(5, esh7, '233', false, false);
    await until(() => sent.length >= before + 5, 'five requests');
    const contract = ['495512563', 'ES', 'FUT', '20270319', '', '', '50', 'CME', '', 'USD', 'ESH7', 'ES'];
    assert.deepEqual(sent.slice(before, before + 5), [
      ['9', '8', '9001', '0', 'ES', 'FUT', '', '', '', '', 'CME', '', 'USD', '', '', '0', '', '', ''],
      ['10', '5', '7', ...contract, '20', '0', ''],
      ['11', '1', '7', '0'],
      ['97', '8', ...contract, 'AllLast', '0', '0'],
      ['1', '11', '5', ...contract, '0', '233', '0', '0', ''],
    ]);
    api.cancelTickByTickData(8);
    api.cancelMktData(5);
    await sim.stderr.wait(/^recv CANCEL_MKT_DATA req_id=5$/);
  });
  await sim.stderr.wait(/^conn 1 closed$/);
});

// Every quote tick as @stoqey/ib hands it on: a price tick of bid, ask or last (live or delayed)
// also gives its size as a size tick, as IB's own clients do; except the live bid's, since it
// tests the size's tick type (BID_SIZE is 0) for truth.
function recordQuotes(api) {
  const quotes = new Map();
  const push = (id, tick) => {
    if (!quotes.has(id)) quotes.set(id, []);
    quotes.get(id).push(tick);
  };
  api.on(EventName.tickPrice, (id, type, price) => push(id, ['price', type, price]));
  api.on(EventName.tickSize, (id, type, size) => push(id, ['size', type, size]));
  api.on(EventName.tickGeneric, (id, type, value) => push(id, ['generic', type, value]));
  api.on(EventName.tickString, (id, type, value) => push(id, ['string', type, value]));
  api.on(EventName.tickReqParams, (id, minTick, bbo, permissions) => push(id, ['params', bbo, permissions]));
  api.on(EventName.marketDataType, (id, type) => push(id, ['data type', type]));
  return quotes;
}

const kSizeOfPrice = { 2: 3, 4: 5, 66: 69, 67: 70, 68: 71 };

// What the client should hear of the ticks a --dump-quotes line lists.
function heardOf(ticks) {
  return ticks.flatMap(([kind, type, value, size]) =>
    kind === 'price' && type in kSizeOfPrice
      ? [
          [kind, type, value],
          ['size', kSizeOfPrice[type], size],
        ]
      : [[kind, type, value]],
  );
}

for (const version of [164, 193]) {
  test(`v${version}: a quote line arrives as the sim sent it, through a halt and its end`, async () => {
    const sim = await startSim([
      '--max-version',
      String(version),
      '--rate',
      '200',
      '--seed',
      '5',
      '--halt',
      '1,1,volatility',
      '--dump-quotes',
    ]);
    sims.push(sim);
    await withClient(sim, 9, async (api, got) => {
      const quotes = recordQuotes(api);
      await until(() => got.nextValidId !== undefined, 'start-up');
      api.reqMktData(5, stock('AAPL'), '233', false, false);
      await sim.stderr.wait(/^recv REQ_MKT_DATA req_id=5 symbol=AAPL generic=233 snapshot=0$/);
      const halts = () => (quotes.get(5) ?? []).filter((t) => t[0] === 'generic' && t[1] === 49).map((t) => t[2]);
      await until(() => halts().join() === '0,2,0', 'tick 49: 0, the halt, its end');
      api.cancelMktData(5);
      const dump = await dumpFor(sim, 5);
      const sent = countOf(await sim.stderr.wait(/^sent quotes req_id=5 /));
      assert.equal(dump.ticks.length, sent);
      const heard = heardOf(dump.ticks);
      await until(() => quotes.get(5).length === heard.length + 1, 'every tick');
      const [params, ...ticks] = quotes.get(5);
      // @stoqey/ib reads TICK_REQ_PARAMS's minTick as an integer; IB's clients read a double.
      assert.deepEqual(params, ['params', '9c0001', 3]);
      assert.deepEqual(ticks, heard);
      // The tape's running total and the day volume are both in lots of 100 shares.
      const volumes = ticks.filter((t) => t[0] === 'size' && t[1] === 8).map((t) => t[2]);
      const tape = ticks.filter((t) => t[0] === 'string' && t[1] === 48).map((t) => t[2].split(';'));
      assert.ok(tape.length > 1 && volumes.length > 1, 'prints and volume changes');
      assert.equal(Number(tape.at(-1)[3]), volumes.at(-1));
    });
    await sim.stderr.wait(/^conn 1 closed$/);
  });
}

test('an account with delayed data only: 10089, then 10167 and the delayed ticks', async () => {
  const sim = await startSim(['--quote-permission', 'delayed', '--missing-depth-venues', 'ARCA,IEX']);
  sims.push(sim);
  await withClient(sim, 10, async (api, got) => {
    const quotes = recordQuotes(api);
    await until(() => got.nextValidId !== undefined, 'start-up');
    api.reqMktData(5, stock('AAPL'), '233', false, false);
    await until(() => got.errors.some((e) => e.reqId === 5), 'the refusal');
    const refusal = got.errors.find((e) => e.reqId === 5);
    assert.equal(refusal.code, 10089);
    assert.equal(
      refusal.text,
      "Requested market data requires additional subscription for API. See link in 'Market Data " +
        "Connections' dialog for more details.Delayed market data is available.AAPL NASDAQ.NMS/TOP/ALL",
    );
    api.reqMarketDataType(3);
    api.reqMktData(6, stock('AAPL'), '233', false, false);
    await until(() => (quotes.get(6) ?? []).some((t) => t[0] === 'generic' && t[1] === 90), 'delayed halted');
    assert.equal(got.errors.find((e) => e.reqId === 6).code, 10167);
    const ticks = quotes.get(6);
    assert.deepEqual(ticks[1], ['data type', 3]);
    const types = new Set(ticks.slice(2).map((t) => t[1]));
    assert.deepEqual(
      [...types].sort((a, b) => a - b),
      [66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 90],
    );
    // The venues the account lacks are named, and left out of those with depth.
    api.reqMktDepth(7, stock('AAPL'), 5, true, []);
    await until(() => got.errors.some((e) => e.reqId === 7), 'the depth notice');
    const notice = got.errors.find((e) => e.reqId === 7);
    assert.equal(notice.code, 2152);
    assert.equal(
      notice.text,
      'Exchanges - Depth: NSDQ; BATS; EDGX; NYSE; MEMX; DRCTEDGE; Top: BYX; EDGEA; AMEX; PEARL; LTSE; ' +
        'PSX; ISE; CHX; Need additional market data permissions - Depth: ARCA; IEX',
    );
  });
  await sim.stderr.wait(/^conn 1 closed$/);
});
