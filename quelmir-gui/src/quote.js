// What the quote line says of a quote: its figures as text, the sign that colours the change, the
// mark of figures that are not live, and the halt. Pure, so that every case reads the same in a
// table as on screen.
import { STOCK_PRICE_DECIMALS, asText, formatPrice, formatShares } from './format.js';

const isNumber = (value) => typeof value === 'number' && Number.isFinite(value);
const MINUS = '\u2212';

// A change is signed either way, with the typographic minus, as wide as the plus; no change is
// unsigned.
function signed(value, digits, suffix = '') {
  if (!isNumber(value)) return '--';
  const text = Math.abs(value).toFixed(digits);
  if (Number(text) === 0) return `${(0).toFixed(digits)}${suffix}`;
  return `${value > 0 ? '+' : MINUS}${text}${suffix}`;
}

export const formatChange = (change, decimals = STOCK_PRICE_DECIMALS) => signed(change, decimals);

export const formatChangePercent = (percent) => signed(percent, 2, '%');

// The sign that colours the change follows the text shown: by the change against the prior close,
// or by the per cent when only that came, so a change that rounds to nothing is never coloured.
function changeSign(changeText, percentText) {
  const shown = changeText !== '--' ? changeText : percentText;
  if (shown === '--') return null;
  return shown.startsWith('+') ? 'up' : shown.startsWith(MINUS) ? 'down' : 'flat';
}

// The quote's halt as the window says it across the book; null while trading goes on or IB has not
// said.
const HALT_WORDS = { halted: 'HALTED', volatility: 'VOLATILITY HALT' };
export const haltWords = (halt) => HALT_WORDS[halt] ?? null;

// What the status line adds for a halt, after the symbol and the gateway.
const HALT_STATUS = { halted: 'halted', volatility: 'volatility halt' };
export const haltStatus = (halt) => HALT_STATUS[halt] ?? null;

// Figures that are not live carry a word, and its hover says why: the gateway's reason, or what the
// word means.
const MARKS = {
  delayed: ['Delayed', 'Delayed: the account has no live quote for this stock; IB sends its delayed one'],
  'delayed-frozen': [
    'Delayed, frozen',
    'Delayed and frozen: the last delayed figures IB had, not moving while the market is closed',
  ],
  frozen: ['Frozen', 'Frozen: the last figures IB had at the close, not moving while the market is closed'],
  refused: ['No quote', 'IB refused the quote for this stock'],
};

function markOf(quote) {
  const mark = MARKS[quote.data_type];
  if (mark === undefined) return null;
  const reason = asText(quote.reason);
  return { word: mark[0], title: reason === '' ? mark[1] : `${mark[0]}: ${reason}` };
}

const EMPTY_FIGURES = Object.freeze({
  last: '--',
  change: '--',
  changePercent: '--',
  volume: '--',
  vwap: '--',
  high: '--',
  low: '--',
});

// The quote line for `quote` (null before the first quote of a feed), its prices and change with
// `decimals` digits:
//   figures  the texts of last, change, changePercent, volume, vwap, high and low; a figure IB has
//            not sent is a dash, never a 0; all empty when IB refused the quote
//   figuresShown  false when IB refused the quote: the line holds only its word
//   sign     'up', 'down', 'flat' or null: the change's colour
//   live     whether the figures are live ones, the only ones drawn in the live colours
//   mark     { word, title } for figures that are not live, or null
//   title    the open and the prior close, for the hover
//   halt     the words across the book, or null
export function showQuote(quote, decimals = STOCK_PRICE_DECIMALS) {
  if (quote === null || quote === undefined) {
    return { figures: EMPTY_FIGURES, figuresShown: true, sign: null, live: false, mark: null, title: '', halt: null };
  }
  const refused = quote.data_type === 'refused';
  const figures = refused
    ? Object.fromEntries(Object.keys(EMPTY_FIGURES).map((name) => [name, '']))
    : {
        last: formatPrice(quote.last, decimals),
        change: formatChange(quote.change, decimals),
        changePercent: formatChangePercent(quote.change_pct),
        volume: formatShares(quote.volume),
        vwap: formatPrice(quote.vwap, decimals),
        high: formatPrice(quote.high, decimals),
        low: formatPrice(quote.low, decimals),
      };
  return {
    figures,
    figuresShown: !refused,
    sign: refused ? null : changeSign(figures.change, figures.changePercent),
    live: quote.data_type === 'live',
    mark: markOf(quote),
    title: refused
      ? ''
      : `Open ${formatPrice(quote.open, decimals)} \u00b7 Prior close ${formatPrice(quote.prior_close, decimals)}`,
    halt: haltWords(quote.halt),
  };
}
