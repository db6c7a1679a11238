// How the page writes numbers and the native side's texts. Pure: the same value reads the same
// wherever it is shown.

// Native values may be absent (null); they must never show up as "null" or "undefined".
export const asText = (value) => (value === null || value === undefined ? '' : String(value));

const isNumber = (value) => typeof value === 'number' && Number.isFinite(value);

export const formatPrice = (value) => (isNumber(value) ? value.toFixed(4) : '--');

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

export function companyLine(info) {
  const industry = asText(info.industry);
  const category = asText(info.category);
  let line = asText(info.long_name);
  if (industry !== '' || category !== '') line += ` | ${industry} / ${category}`;
  return line;
}
