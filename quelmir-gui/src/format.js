// How the page writes numbers and the native side's texts. Pure: the same value reads the same
// wherever it is shown.

// Native values may be absent (null); they must never show up as "null" or "undefined".
export const asText = (value) => (value === null || value === undefined ? '' : String(value));

const isNumber = (value) => typeof value === 'number' && Number.isFinite(value);

// A stock's prices carry 4 decimals; a future's as many as its tick needs.
export const STOCK_PRICE_DECIMALS = 4;
export const formatPrice = (value, decimals = STOCK_PRICE_DECIMALS) =>
  isNumber(value) ? value.toFixed(decimals) : '--';

// The decimals the native side says the instrument's prices need; an absent or unlikely figure
// leaves a stock's.
export function priceDecimalsOf(info) {
  const decimals = info?.price_decimals;
  return Number.isInteger(decimals) && decimals >= 0 && decimals <= 8 ? decimals : STOCK_PRICE_DECIMALS;
}

// The tick the native side says the instrument's prices move by; null when it does not know one.
export function minTickOf(info) {
  const tick = info?.min_tick;
  return typeof tick === 'number' && Number.isFinite(tick) && tick > 0 ? tick : null;
}

const wholeNumber = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });
export const formatShares = (value) => (isNumber(value) ? wholeNumber.format(value) : '--');

// A book pair without a venue is the top of book's own row.
export const exchangeName = (name) => asText(name) || 'L1';

export const errorText = (err) => (err instanceof Error ? err.message : asText(err));

// The minus is the typographic one, as wide as the plus.
export const signedPercent = (percent) => (percent > 0 ? `+${percent}%` : percent < 0 ? `\u2212${-percent}%` : '0%');

export function signedShares(value) {
  if (!isNumber(value) || value === 0) return '0';
  return value > 0 ? `+${formatShares(value)}` : `\u2212${formatShares(-value)}`;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

// A future's month as traders say it: "202703" reads "Mar 2027"; anything else as it came.
export function contractMonthText(month) {
  const text = asText(month);
  const parts = /^(\d{4})(\d{2})$/.exec(text);
  const name = parts ? MONTHS[Number(parts[2]) - 1] : undefined;
  return name === undefined ? text : `${name} ${parts[1]}`;
}

export function companyLine(info) {
  const industry = asText(info.industry);
  const category = asText(info.category);
  const month = contractMonthText(info.contract_month);
  let line = asText(info.long_name);
  if (month !== '') line += ` \u00b7 ${month}`;
  if (industry !== '' || category !== '') line += ` | ${industry} / ${category}`;
  return line;
}
