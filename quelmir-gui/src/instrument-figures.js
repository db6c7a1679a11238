// How the instrument's figures read: the decimals of every price on screen, its own as its company
// info tells (a future's tick may need 2 or 6), a stock's 4 until then and again for each new feed;
// and its sizes' unit, shares for a stock, contracts for a future.
import { STOCK_PRICE_DECIMALS, asText, formatPrice as formatPriceTo, priceDecimalsOf } from './format.js';

let decimals = STOCK_PRICE_DECIMALS;
// A future's info names its contract month. Its prices' step, not a stock's cent, sets the
// heatmap's rows.
let future = false;

export const priceDecimals = () => decimals;
export const pricesOfAFuture = () => future;
export const sizeUnit = () => (future ? 'ct' : 'sh');

// Whether the figures on screen read otherwise from now on.
export function useInstrumentOf(info) {
  const before = [decimals, future];
  decimals = priceDecimalsOf(info);
  future = asText(info?.contract_month) !== '';
  return decimals !== before[0] || future !== before[1];
}

export function forgetInstrument() {
  decimals = STOCK_PRICE_DECIMALS;
  future = false;
}

export const formatPrice = (value) => formatPriceTo(value, decimals);
