// How the instrument's figures read: the decimals of every price on screen, its own as its company
// info tells (a future's tick may need 2 or 6), a stock's 4 until then and again for each new feed;
// its sizes' unit, shares for a stock, contracts for a future; and the price step of a future's
// rows.
import { STOCK_PRICE_DECIMALS, asText, formatPrice as formatPriceTo, minTickOf, priceDecimalsOf } from './format.js';
import { commonStep } from './price-step.js';

let decimals = STOCK_PRICE_DECIMALS;
// A future's info names its contract month. Its prices' step, not a stock's cent, sets the
// heatmap's rows.
let future = false;
// The contract's own tick, null until its info gives one; the step its book's prices show stands
// in for it until then, as a book may leave levels out.
let tick = null;
let learntStep = null;

export const priceDecimals = () => decimals;
export const pricesOfAFuture = () => future;
export const sizeUnit = () => (future ? 'ct' : 'sh');
export const sizeNoun = () => (future ? 'contracts' : 'shares');

// The price step of a future's rows; null for a stock, whose rows are a cent apart, and for a
// future while neither its info nor two of its prices tell.
export const priceStep = () => (future ? (tick ?? learntStep) : null);

// Whether the prices of a future's book make the step finer than the rows had.
export function learnStepFrom(prices) {
  if (!future || tick !== null) return false;
  const step = commonStep(prices, decimals, learntStep);
  if (step === learntStep) return false;
  learntStep = step;
  return true;
}

// Whether the figures on screen read otherwise from now on.
export function useInstrumentOf(info) {
  const before = [decimals, future, priceStep()];
  decimals = priceDecimalsOf(info);
  future = asText(info?.contract_month) !== '';
  tick = minTickOf(info);
  return decimals !== before[0] || future !== before[1] || priceStep() !== before[2];
}

export function forgetInstrument() {
  decimals = STOCK_PRICE_DECIMALS;
  future = false;
  tick = null;
  learntStep = null;
}

export const formatPrice = (value) => formatPriceTo(value, decimals);
