// A depth snapshot drawn: the book, the top of book, the imbalance bar, the footer's figures and
// the heatmap's price labels by price.
// While the window is hidden only the newest snapshot is kept, and drawn the moment it shows.
import { fromOneVenue } from './book-venues.js';
import { byId, setStyleProperty, setText } from './dom.js';
import { asText, formatShares, signedPercent } from './format.js';
import { formatPrice, pricesOfAFuture, sizeUnit } from './instrument-figures.js';

const sideReadout = (name, levels, total) => `${name} ${levels.length} lvls: ${formatShares(total)} ${sizeUnit()}`;

// A stock's spread is dollars; a future's is in its price's points (ES 0.25 is $12.50 a contract).
function footerSpread(spread, cross) {
  if (cross !== null) return `Spread: ${cross.toUpperCase()}`;
  if (spread === '--') return 'Spread: --';
  return pricesOfAFuture() ? `Spread: ${spread}` : `Spread: $${spread}`;
}

export function createSnapshotView({ book, levelPanel, heatmap }) {
  const tobBid = byId('tob-bid');
  const tobAsk = byId('tob-ask');
  const tobSpread = byId('tob-spread');
  const imbalanceBar = byId('imbalance-bar');
  const imbalancePercent = byId('imbalance-pct');
  const depthReadout = byId('depth-readout');
  const spreadDisplay = byId('spread-display');
  const updateCount = byId('update-count');
  let hiddenSnapshot = null;
  // The snapshot on screen, drawn again when the book changes its view.
  let drawnSnapshot = null;
  // The update count of the last snapshot.
  let lastUpdateCount = 0;

  // The bar splits at the bid's share of the touch-weighted size; no imbalance leaves it neutral.
  // The colour goes with the number shown, so a "0%" is never coloured for a side.
  function renderImbalance(imbalance) {
    const known = typeof imbalance === 'number' && Number.isFinite(imbalance);
    const share = known ? Math.min(1, Math.max(-1, imbalance)) : 0;
    const percent = Math.round(share * 100);
    setText(imbalancePercent, known ? signedPercent(percent) : '');
    imbalancePercent.classList.toggle('imbalance-bid', percent > 0);
    imbalancePercent.classList.toggle('imbalance-ask', percent < 0);
    imbalanceBar.classList.toggle('imbalance-none', !known);
    setStyleProperty(imbalanceBar, 'background-size', `${50 * (1 + share)}% 100%`);
  }

  function draw(update) {
    drawnSnapshot = update;
    const bids = update.bids || [];
    const asks = update.asks || [];
    const oneVenue = fromOneVenue(bids, asks, pricesOfAFuture());
    book.render(bids, asks, update.max_level_size, oneVenue);
    levelPanel.showLevels(bids, asks, oneVenue);
    heatmap.showLevels(bids, asks);
    setText(tobBid, formatPrice(update.best_bid));
    setText(tobAsk, formatPrice(update.best_ask));
    const spread = formatPrice(update.spread);
    // A zero or negative spread is a stale venue's row, not a market: it is named, not measured,
    // in the footer as at the top.
    const cross = update.cross === 'locked' || update.cross === 'crossed' ? update.cross : null;
    setText(tobSpread, cross === null ? spread : cross.toUpperCase());
    tobSpread.classList.toggle('tob-cross', cross !== null);
    spreadDisplay.classList.toggle('footer-cross', cross !== null);
    renderImbalance(update.imbalance);
    setText(
      depthReadout,
      `${sideReadout('Bid', bids, update.bid_total)} \u00b7 ${sideReadout('Ask', asks, update.ask_total)}`,
    );
    setText(updateCount, `Updates: ${asText(update.update_count)}`);
    setText(spreadDisplay, footerSpread(spread, cross));
  }

  return {
    // Whether the snapshot carried anything new from the gateway. One that repeats the update
    // count before it does not (the native side redraws a quiet book while its figures of the
    // last 5 s slide on), nor does an empty book after a reconnect (a count of 0): that is the
    // viewer's.
    show(update) {
      const news = update.update_count > 0 && update.update_count !== lastUpdateCount;
      lastUpdateCount = update.update_count;
      if (document.hidden) hiddenSnapshot = update;
      else draw(update);
      return news;
    },
    forget() {
      lastUpdateCount = 0;
    },
    redraw() {
      if (drawnSnapshot !== null && !document.hidden) draw(drawnSnapshot);
    },
    // Back in view, the window shows what is current before its first frame, never what it showed
    // when it was hidden.
    drawWhatArrivedHidden() {
      if (hiddenSnapshot !== null) draw(hiddenSnapshot);
      hiddenSnapshot = null;
    },
  };
}
