// How the page writes numbers and the native side's texts: absent values never read "null",
// "undefined" or "NaN".
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  asText,
  companyLine,
  contractMonthText,
  errorText,
  exchangeName,
  formatPrice,
  formatShares,
  priceDecimalsOf,
  signedPercent,
  signedShares,
} from '../../src/format.js';

const MINUS = '\u2212';

// Each row: the function, then [value, text] pairs.
const tables = {
  asText: [
    asText,
    [
      [null, ''],
      [undefined, ''],
      [0, '0'],
      ['AAPL', 'AAPL'],
      [false, 'false'],
    ],
  ],
  formatPrice: [
    formatPrice,
    [
      [190.4, '190.4000'],
      [0, '0.0000'],
      [-1.5, '-1.5000'],
      [null, '--'],
      [NaN, '--'],
      [Infinity, '--'],
      ['190.4', '--'],
    ],
  ],
  formatShares: [
    formatShares,
    [
      [0, '0'],
      [1540, '1,540'],
      [1234567.6, '1,234,568'],
      [-4700, '-4,700'],
      [null, '--'],
      [NaN, '--'],
    ],
  ],
  exchangeName: [
    exchangeName,
    [
      ['ARCA', 'ARCA'],
      ['', 'L1'],
      [null, 'L1'],
    ],
  ],
  signedPercent: [
    signedPercent,
    [
      [62, '+62%'],
      [-23, `${MINUS}23%`],
      [0, '0%'],
    ],
  ],
  signedShares: [
    signedShares,
    [
      [1800, '+1,800'],
      [-4700, `${MINUS}4,700`],
      [0, '0'],
      [null, '0'],
      [NaN, '0'],
    ],
  ],
  errorText: [
    errorText,
    [
      [new Error('no such symbol'), 'no such symbol'],
      ['plain text', 'plain text'],
      [null, ''],
    ],
  ],
};

test('each value as the page writes it', async (t) => {
  for (const [name, [format, rows]] of Object.entries(tables)) {
    await t.test(name, () => {
      assert.deepEqual(
        rows.map(([value]) => format(value)),
        rows.map(([, text]) => text),
      );
    });
  }
});

test('the company line: a stock as it always read, a future with its month', () => {
  // [company info, line]
  const cases = [
    [{ long_name: 'APPLE INC', industry: 'Technology', category: 'Computers' }, 'APPLE INC | Technology / Computers'],
    [{ long_name: 'APPLE INC', industry: null, category: null }, 'APPLE INC'],
    [{ long_name: null, industry: 'Technology', category: null }, ' | Technology / '],
    [{ long_name: 'APPLE INC', industry: null, category: null, contract_month: '' }, 'APPLE INC'],
    [
      { long_name: 'E-mini S&P 500', industry: '', category: '', contract_month: '202703' },
      'E-mini S&P 500 \u00b7 Mar 2027',
    ],
    [{ long_name: 'Light Sweet Crude Oil', contract_month: '202612' }, 'Light Sweet Crude Oil \u00b7 Dec 2026'],
    [
      { long_name: 'Gold', industry: 'Metals', category: 'Precious', contract_month: '202701' },
      'Gold \u00b7 Jan 2027 | Metals / Precious',
    ],
  ];
  for (const [info, line] of cases) assert.equal(companyLine(info), line, JSON.stringify(info));
});

test('a contract month reads as traders say it; one the page cannot read stays as it came', () => {
  // [contractMonth, text]
  const cases = [
    ['202703', 'Mar 2027'],
    ['202601', 'Jan 2026'],
    ['202612', 'Dec 2026'],
    ['202613', '202613'],
    ['202600', '202600'],
    ['20270319', '20270319'],
    ['', ''],
    [null, ''],
  ];
  for (const [month, text] of cases) assert.equal(contractMonthText(month), text, String(month));
});

test("prices carry the instrument's decimals: a stock's 4 while none is named", () => {
  // [price_decimals the native side sent, decimals used, 6012.25 written with them]
  const cases = [
    [undefined, 4, '6012.2500'],
    [null, 4, '6012.2500'],
    [0, 0, '6012'],
    [2, 2, '6012.25'],
    [4, 4, '6012.2500'],
    [6, 6, '6012.250000'],
    [8, 8, '6012.25000000'],
    [9, 4, '6012.2500'],
    [-1, 4, '6012.2500'],
    [2.5, 4, '6012.2500'],
    ['2', 4, '6012.2500'],
  ];
  for (const [sent, decimals, text] of cases) {
    const used = priceDecimalsOf({ price_decimals: sent });
    assert.equal(used, decimals, `price_decimals ${sent}`);
    assert.equal(formatPrice(6012.25, used), text, `price_decimals ${sent}`);
  }
  assert.equal(priceDecimalsOf(null), 4);
  // A price finer than the decimals rounds; one that needs none gains its zeros.
  assert.equal(formatPrice(21234.755, 2), '21234.76');
  assert.equal(formatPrice(83, 2), '83.00');
  assert.equal(formatPrice(null, 2), '--');
});
