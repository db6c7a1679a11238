// The quote line above the book and the halt across it, drawn from the feed's latest quote (see
// quote.js). While the window is hidden only the newest quote is kept, and drawn the moment it
// shows, as the book's snapshots are.
import { byId, setHidden, setText, setTitle } from './dom.js';
import { priceDecimals } from './instrument-figures.js';
import { showQuote } from './quote.js';

const FIGURE_IDS = {
  last: 'quote-last',
  change: 'quote-change',
  changePercent: 'quote-change-pct',
  volume: 'quote-volume',
  vwap: 'quote-vwap',
  high: 'quote-high',
  low: 'quote-low',
};

export function createQuoteLine() {
  const line = byId('quote-line');
  const figuresBox = byId('quote-figures');
  const changeBox = byId('quote-change-group');
  const mark = byId('quote-mark');
  const haltBanner = byId('halt-banner');
  const figures = Object.fromEntries(Object.entries(FIGURE_IDS).map(([name, id]) => [name, byId(id)]));
  // undefined while nothing waits.
  let hiddenQuote;
  // The quote on screen, drawn again when the instrument's decimals become known.
  let drawnQuote = null;

  function draw(quote) {
    drawnQuote = quote;
    const shown = showQuote(quote, priceDecimals());
    for (const [name, element] of Object.entries(figures)) setText(element, shown.figures[name]);
    // Only live figures take the live colours; the others are drawn plain, beside their word.
    line.classList.toggle('quote-not-live', !shown.live);
    changeBox.classList.toggle('quote-up', shown.sign === 'up');
    changeBox.classList.toggle('quote-down', shown.sign === 'down');
    setHidden(figuresBox, !shown.figuresShown);
    setTitle(figuresBox, shown.title);
    setHidden(mark, shown.mark === null);
    setText(mark, shown.mark?.word ?? '');
    setTitle(mark, shown.mark?.title ?? '');
    setHidden(haltBanner, shown.halt === null);
    setText(haltBanner, shown.halt ?? '');
  }

  return {
    // `quote` as the native side sends it, or null for none (a new feed, or none yet).
    show(quote) {
      if (document.hidden) hiddenQuote = quote;
      else draw(quote);
    },
    redraw() {
      this.show(hiddenQuote === undefined ? drawnQuote : hiddenQuote);
    },
    drawWhatArrivedHidden() {
      if (hiddenQuote !== undefined) draw(hiddenQuote);
      hiddenQuote = undefined;
    },
  };
}
