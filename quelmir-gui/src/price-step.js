// The price step of a future's heatmap rows while its contract names no tick, learnt from the
// prices the book holds: the largest
// step that every gap between them is a whole number of, so that ES levels 0.25 apart take one row
// each, and a level missing between two does not double it. Prices count to `decimals` digits.

const greatestCommonDivisor = (a, b) => (b === 0 ? a : greatestCommonDivisor(b, a % b));

// The step for `prices` together with the `step` learnt before (null for none); null while no two
// prices differ.
export function commonStep(prices, decimals, step = null) {
  const scale = 10 ** decimals;
  const units = prices.filter(Number.isFinite).map((price) => Math.round(price * scale));
  let common = step === null ? 0 : Math.round(step * scale);
  for (const unit of units) common = greatestCommonDivisor(common, Math.abs(unit - units[0]));
  return common === 0 ? null : common / scale;
}
