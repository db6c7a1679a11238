// The tape's zones, their labels and times of day across daylight-saving changes: pure, under
// node alone (its ICU is the same kind of zone database as the browsers').
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ianaZone, nextTapeZone, tapeZone, timeOfDay, timeOfDayMs, zoneLabel } from '../../src/tape-clock.js';

const at = (y, mo, d, h, mi, s = 0, ms = 0) => Date.UTC(y, mo - 1, d, h, mi, s, ms);

// New York moves its clocks on 8 March 2026, Berlin on 29 March: between them they are five
// hours apart instead of six.
const BEFORE_US = at(2026, 3, 6, 14, 30);
const BETWEEN = at(2026, 3, 9, 13, 30);
const AFTER_EU = at(2026, 3, 30, 13, 30);

test('t steps UTC, the exchange, local and back', () => {
  assert.deepEqual(['utc', 'exchange', 'local'].map(nextTapeZone), ['exchange', 'local', 'utc']);
});

test("the broker's zone names become IANA zones; unknown ones none", () => {
  const cases = [
    ['US/Eastern', 'America/New_York'],
    ['US/Central', 'America/Chicago'],
    ['Europe/London', 'Europe/London'],
    [' US/Eastern ', 'America/New_York'],
    ['', null],
    [null, null],
    ['Mars/Olympus_Mons', null],
  ];
  for (const [broker, iana] of cases) assert.equal(ianaZone(broker), iana, String(broker));
});

test('labels: the generic American names, the European abbreviations, an offset where none is used', () => {
  const cases = [
    ['America/New_York', BEFORE_US, 'ET'],
    ['America/New_York', BETWEEN, 'ET'],
    ['America/Chicago', BETWEEN, 'CT'],
    ['Europe/Berlin', BETWEEN, 'CET'],
    ['Europe/Berlin', AFTER_EU, 'CEST'],
    ['Europe/London', AFTER_EU, 'BST'],
    ['UTC', BETWEEN, 'UTC'],
    ['Asia/Tokyo', BETWEEN, 'GMT+9'],
  ];
  for (const [zone, moment, label] of cases) assert.equal(zoneLabel(zone, moment), label, `${zone} ${moment}`);
});

test('a time of day keeps the exchange open at 09:30 across both changes', () => {
  const cases = [
    [BEFORE_US, 'America/New_York', '09:30:00'],
    [BETWEEN, 'America/New_York', '09:30:00'],
    [AFTER_EU, 'America/New_York', '09:30:00'],
    [BEFORE_US, 'Europe/Berlin', '15:30:00'],
    [BETWEEN, 'Europe/Berlin', '14:30:00'],
    [AFTER_EU, 'Europe/Berlin', '15:30:00'],
    [BETWEEN, 'UTC', '13:30:00'],
    // Midnight is 00, never 24.
    [at(2026, 3, 10, 4, 0, 5), 'America/New_York', '00:00:05'],
    [Number.NaN, 'UTC', ''],
  ];
  for (const [moment, zone, text] of cases) assert.equal(timeOfDay(moment, zone), text, `${moment} in ${zone}`);
  assert.equal(timeOfDayMs(at(2026, 3, 9, 13, 30, 1, 7), 'America/New_York'), '09:30:01.007');
  assert.equal(timeOfDayMs(null, 'UTC'), '');
});

test("each view's zone; the exchange's view says when it has to fall back to UTC", () => {
  assert.deepEqual(tapeZone('utc', 'America/New_York', BETWEEN, 'Europe/Berlin'), {
    zone: 'UTC',
    label: 'UTC',
    known: true,
  });
  assert.deepEqual(tapeZone('exchange', 'America/New_York', BETWEEN, 'Europe/Berlin'), {
    zone: 'America/New_York',
    label: 'ET',
    known: true,
  });
  assert.deepEqual(tapeZone('local', 'America/New_York', BETWEEN, 'Europe/Berlin'), {
    zone: 'Europe/Berlin',
    label: 'CET',
    known: true,
  });
  assert.deepEqual(tapeZone('exchange', null, BETWEEN, 'Europe/Berlin'), { zone: 'UTC', label: 'UTC', known: false });
});
