// The tape's clock as pure functions: which zone each view of the tape reads its times in, the
// zone's short name for the tape's header, and times of day written in that zone. The zone is
// an IANA name; the moments are milliseconds since the Unix epoch.

// In the order the `t` key steps through them.
export const TAPE_ZONES = Object.freeze(['utc', 'exchange', 'local']);

export const nextTapeZone = (view) => TAPE_ZONES[(TAPE_ZONES.indexOf(view) + 1) % TAPE_ZONES.length];

// The broker names a contract's zone by the old US names, which not every engine keeps as
// aliases; the rest of its names are IANA's own.
const BROKER_ZONES = {
  'US/Eastern': 'America/New_York',
  'US/Central': 'America/Chicago',
  'US/Mountain': 'America/Denver',
  'US/Pacific': 'America/Los_Angeles',
};

const formatters = new Map();

// One formatter per zone and kind: building them is what costs, and a tape writes many times.
function formatter(zone, kind, make) {
  const key = `${kind} ${zone}`;
  if (!formatters.has(key)) formatters.set(key, make());
  return formatters.get(key);
}

// The IANA zone of a broker's zone name, or null when the engine knows no such zone.
export function ianaZone(brokerName) {
  const name = typeof brokerName === 'string' ? brokerName.trim() : '';
  if (name === '') return null;
  const zone = BROKER_ZONES[name] ?? name;
  try {
    new Intl.DateTimeFormat('en-US', { timeZone: zone });
    return zone;
  } catch {
    return null;
  }
}

export const localZone = () => new Intl.DateTimeFormat().resolvedOptions().timeZone;

function zoneName(zone, at, locale, style) {
  try {
    const parts = new Intl.DateTimeFormat(locale, { timeZone: zone, timeZoneName: style }).formatToParts(at);
    return parts.find((part) => part.type === 'timeZoneName')?.value ?? null;
  } catch {
    // An engine without the generic names refuses the style.
    return null;
  }
}

const LETTERS_ONLY = /^[A-Z]{2,5}$/;

// The zone's abbreviation at the moment `at` (ET, CT, CET, BST, UTC); an offset from GMT where
// no abbreviation is in use (GMT+9). The generic American names come first, as traders say
// them; English as the British write it knows the European ones.
export function zoneLabel(zone, at) {
  if (zone === 'UTC' || zone === 'Etc/UTC') return 'UTC';
  const candidates = [
    zoneName(zone, at, 'en-US', 'shortGeneric'),
    zoneName(zone, at, 'en-US', 'short'),
    zoneName(zone, at, 'en-GB', 'short'),
  ];
  return candidates.find((name) => name !== null && LETTERS_ONLY.test(name)) ?? candidates[1] ?? zone;
}

// What a view of the tape reads its times in: { zone, label, known }. Known is false for the
// exchange's view while the exchange's zone is not known: its times are then UTC's, and say so.
export function tapeZone(view, exchangeZone, at, ownZone = localZone()) {
  const zone = view === 'exchange' ? exchangeZone : view === 'local' ? ownZone : 'UTC';
  if (zone === null || zone === undefined) return { zone: 'UTC', label: 'UTC', known: false };
  return { zone, label: zoneLabel(zone, at), known: true };
}

function clockParts(ms, zone) {
  const format = formatter(
    zone,
    'clock',
    () =>
      new Intl.DateTimeFormat('en-US', {
        timeZone: zone,
        hourCycle: 'h23',
        hour: '2-digit',
        minute: '2-digit',
        second: '2-digit',
      }),
  );
  const parts = Object.fromEntries(format.formatToParts(ms).map((part) => [part.type, part.value]));
  return `${parts.hour}:${parts.minute}:${parts.second}`;
}

// "HH:MM:SS" in `zone`, as the tape writes a print's time; "" for a moment that is not a number.
export const timeOfDay = (ms, zone) => (Number.isFinite(ms) ? clockParts(ms, zone) : '');

// "HH:MM:SS.mmm" in `zone`: the arrival of a print, to the millisecond.
export function timeOfDayMs(ms, zone) {
  if (!Number.isFinite(ms)) return '';
  const millis = String(((Math.floor(ms) % 1000) + 1000) % 1000).padStart(3, '0');
  return `${clockParts(ms, zone)}.${millis}`;
}
