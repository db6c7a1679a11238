// The tape's measures as pure state: whether a print stands out against the trades before it,
// how fast the tape runs, and which way each price ticked. Times are the caller's.

// A print stands out at this multiple of the median of the trades before it, over this many.
const LARGE_PRINT_MEDIAN_MULTIPLE = 10;
const MEDIAN_TRADES = 200;
const SPEED_WINDOW_MS = 10000;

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
    median,
    // Measured against the trades before it, so one print cannot raise its own bar.
    standsOut(size) {
      const typical = median();
      return typical !== null && typical > 0 && size >= LARGE_PRINT_MEDIAN_MULTIPLE * typical;
    },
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
