// The tape's measures as pure state: whether a print stands out against the trades before it,
// how fast the tape runs, which way each price ticked and where it hit the touch. Times are the
// caller's.

// A print stands out at this multiple of the median of the trades before it, over this many.
const LARGE_PRINT_MEDIAN_MULTIPLE = 10;
const MEDIAN_TRADES = 200;
const SPEED_WINDOW_MS = 10000;

// Whether `size` stands out against `typical`, the median of the trades before it (null while
// there were none): a sweep's row is measured as one print against the median before its first.
export const standsOutAgainst = (typical, size) =>
  typical !== null && typical > 0 && size >= LARGE_PRINT_MEDIAN_MULTIPLE * typical;

// Sizes of the latest trades, oldest first, and the same sizes kept in order, for the median a
// large print is measured against without sorting on every trade.
export function createSizeMedian(count = MEDIAN_TRADES) {
  const recent = [];
  const ordered = [];

  // First position in `ordered` whose size is not below `size`.
  function position(size) {
    let low = 0;
    let high = ordered.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (ordered[middle] < size) low = middle + 1;
      else high = middle;
    }
    return low;
  }

  const median = () => {
    if (ordered.length === 0) return null;
    const middle = ordered.length >> 1;
    return ordered.length % 2 === 1 ? ordered[middle] : (ordered[middle - 1] + ordered[middle]) / 2;
  };

  return {
    // Taken before a print is remembered, so one print cannot raise its own bar.
    median,
    remember(size) {
      recent.push(size);
      ordered.splice(position(size), 0, size);
      if (recent.length > count) ordered.splice(position(recent.shift()), 1);
    },
    forget() {
      recent.length = 0;
      ordered.length = 0;
    },
  };
}

// Trades of the last SPEED_WINDOW_MS as { at, size }, oldest first, with their total size.
export function createTapeSpeed(windowMs = SPEED_WINDOW_MS) {
  const samples = [];
  let shares = 0;
  const slide = (now) => {
    while (samples.length > 0 && samples[0].at <= now - windowMs) shares -= samples.shift().size;
  };
  return {
    add(at, size) {
      samples.push({ at, size });
      shares += size;
    },
    // Trades and shares a second at `now`, and the ms until the oldest trade leaves the window
    // (null when none is left to leave).
    read(now) {
      slide(now);
      const seconds = windowMs / 1000;
      return {
        tradesPerSecond: samples.length / seconds,
        sharesPerSecond: shares / seconds,
        changesIn: samples.length > 0 ? samples[0].at + windowMs - now : null,
      };
    },
    forget() {
      samples.length = 0;
      shares = 0;
    },
  };
}

// The tick rule's colour of a price against the trade before it (null for the first).
export function tickDirection(previous, price) {
  if (previous !== null && price > previous) return 'tas-up';
  if (previous !== null && price < previous) return 'tas-down';
  return 'tas-flat';
}

const isPrice = (value) => typeof value === 'number' && Number.isFinite(value);

// Prices travel as doubles: a print at the ask must not read as a hair below it.
const atOrAbove = (price, level) => price >= level - 1e-9 * Math.max(1, Math.abs(level));
const atOrBelow = (price, level) => price <= level + 1e-9 * Math.max(1, Math.abs(level));

// The colour of where a print hit the touch it met: at or above the ask the buyers' colour, at
// or below the bid the sellers', between them neutral. Without a touch (the book was not live)
// it hit nowhere known; a locked or crossed touch, where both hold, tells neither.
export function hitDirection(price, bid, ask) {
  const buyers = isPrice(ask) && atOrAbove(price, ask);
  const sellers = isPrice(bid) && atOrBelow(price, bid);
  if (buyers === sellers) return 'tas-flat';
  return buyers ? 'tas-up' : 'tas-down';
}
