// The decimals every price on screen is written with: the instrument's, as its company info tells
// (a future's tick may need 2 or 6), a stock's 4 until then and again for each new feed.
import { STOCK_PRICE_DECIMALS, asText, formatPrice as formatPriceTo, priceDecimalsOf } from './format.js';

let decimals = STOCK_PRICE_DECIMALS;
// Whether the instrument is a future (its info names a contract month): only then do its prices'
// step, not a stock's cent, set the heatmap's rows.
let future = false;

export const priceDecimals = () => decimals;
export const pricesOfAFuture = () => future;

export function usePriceDecimalsOf(info) {
  decimals = priceDecimalsOf(info);
  future = asText(info?.contract_month) !== '';
}

export function forgetPriceDecimals() {
  decimals = STOCK_PRICE_DECIMALS;
  future = false;
}

export const formatPrice = (value) => formatPriceTo(value, decimals);
