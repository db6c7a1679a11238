// How the page writes numbers and the native side's texts: absent values never read "null",
// "undefined" or "NaN".
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  asText,
  companyLine,
  errorText,
  exchangeName,
  formatPrice,
  formatShares,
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

test('the company line', () => {
  assert.equal(
    companyLine({ long_name: 'APPLE INC', industry: 'Technology', category: 'Computers' }),
    'APPLE INC | Technology / Computers',
  );
  assert.equal(companyLine({ long_name: 'APPLE INC', industry: null, category: null }), 'APPLE INC');
  assert.equal(companyLine({ long_name: null, industry: 'Technology', category: null }), ' | Technology / ');
});
