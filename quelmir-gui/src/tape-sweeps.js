// The reconstructed tape as pure functions: which prints one sweep made, and the row they make
// together. A print is { side, unixTime, arrivedMs, price, size, exchange }.

// A sweep's prints leave the broker together: each arrives within this long of the one before.
export const SWEEP_GAP_MS = 5;

// Whether `print` carries on the sweep whose latest print is `last`: taken by the same side in
// the same second, arriving right after it, at the same price or one further in the sweep's
// direction (higher for buyers, lower for sellers). A print without a side never joins one.
export function continuesSweep(last, print) {
  if (last.side !== print.side || (print.side !== 'buy' && print.side !== 'sell')) return false;
  if (last.unixTime !== print.unixTime || !Number.isFinite(print.unixTime)) return false;
  const gap = print.arrivedMs - last.arrivedMs;
  if (!Number.isFinite(gap) || gap < 0 || gap > SWEEP_GAP_MS) return false;
  return print.side === 'buy' ? print.price >= last.price : print.price <= last.price;
}

// The row of a sweep's prints (oldest first): their total size, their number, the price they
// started at and the price they reached, and the venue when they share one.
export function sweepRow(prints) {
  const first = prints[0];
  const last = prints[prints.length - 1];
  const venues = new Set(prints.map((print) => print.exchange));
  return {
    size: prints.reduce((sum, print) => sum + print.size, 0),
    count: prints.length,
    from: first.price,
    to: last.price,
    exchange: venues.size === 1 ? first.exchange : null,
  };
}
