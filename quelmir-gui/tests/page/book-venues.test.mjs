// Which books keep their venue columns: a stock's, whose levels name their venues, and which do
// not: a future's, whose rows name none or its one exchange, and any book that names no venue.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fromOneVenue } from '../../src/book-venues.js';

const level = (...names) => ({ exchanges: names.map((name) => [name, 100]) });

test('a book from one venue or none, and a book from several', () => {
  // [case, bids, asks, a future's, from one venue]
  const cases = [
    ['a future: no venue named anywhere', [level(''), level('')], [level('')], true, true],
    ['a future whose native side sends null names', [level(null)], [level(null)], true, true],
    ['a future whose one exchange quotes every level', [level('CME'), level('CME')], [level('CME')], true, true],
    ['a future quoted at two exchanges', [level('CME')], [level('CBOT')], true, false],
    ['one side only, from no venue', [level('')], [], false, true],
    ["a stock's book that names no venue", [level('')], [level('')], false, true],
    ['a stock that one venue quotes keeps naming it', [level('ARCA'), level('ARCA')], [level('ARCA')], false, false],
    ['a stock: several venues at a level', [level('ARCA', 'NSDQ')], [level('BATS')], false, false],
    ['a stock: one venue a level, but not the same one', [level('ARCA')], [level('BATS')], false, false],
    ['the top of book beside named venues', [level('', 'ARCA')], [level('ARCA')], false, false],
    ['an empty book keeps the columns it had', [], [], true, false],
    ['levels without venues say nothing either', [{ exchanges: [] }], [{}], true, false],
  ];
  for (const [name, bids, asks, future, oneVenue] of cases) {
    assert.equal(fromOneVenue(bids, asks, future), oneVenue, name);
  }
});
