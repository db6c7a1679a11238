// The panel that tells about the level under the pointer: its cumulative size, the sweep price,
// what traded there and what came and went lately, and by price the venues quoting it.
import { byId, setText } from './dom.js';
import { exchangeName, formatShares } from './format.js';
import { formatPrice, sizeUnit } from './instrument-figures.js';

function tradedText(level) {
  const traded = Number(level.traded) || 0;
  if (traded <= 0) return `Traded: 0 ${sizeUnit()}`;
  const bought = Math.round((100 * (Number(level.bought) || 0)) / traded);
  return `Traded: ${formatShares(traded)} ${sizeUnit()} \u00b7 ${bought} % bought`;
}

function flowText(level) {
  if (typeof level.added !== 'number' || typeof level.pulled !== 'number') return 'Last 5 s: not known yet';
  return `Last 5 s: +${formatShares(level.added)} added \u00b7 ${formatShares(level.pulled)} pulled`;
}

// A venue and its size never part where the line wraps.
const venuesText = (level) =>
  `Venues: ${level.exchanges.map(([name, size]) => `${exchangeName(name)}\u00a0${formatShares(size)}`).join(' \u00b7 ')}`;

// `book` names the level of a cell under the pointer.
export function createLevelPanel(book) {
  const panel = byId('level-panel');
  const title = byId('level-panel-title');
  const cumulative = byId('level-panel-cumulative');
  const sweep = byId('level-panel-sweep');
  const traded = byId('level-panel-traded');
  const flow = byId('level-panel-flow');
  const venues = byId('level-panel-venues');
  // By venue the rows name the venues already; a book from one venue has none to name.
  let byPrice = false;
  let oneVenue = false;
  // The levels of the snapshot on screen; replaced with every snapshot.
  let shownLevels = { bid: [], ask: [] };
  // The level under the pointer ({ side, index }), or null while the pointer is off the levels.
  let pointed = null;

  function render() {
    const level = pointed && shownLevels[pointed.side][pointed.index];
    if (!level) {
      if (!panel.hidden) panel.hidden = true;
      return;
    }
    const side = pointed.side === 'bid' ? 'Bid' : 'Ask';
    setText(title, `${side} ${formatPrice(level.price)} \u00b7 level ${pointed.index + 1}`);
    setText(cumulative, `Cumulative: ${formatShares(level.cumulative_size)} ${sizeUnit()}`);
    setText(sweep, `Sweep: ${formatPrice(level.sweep_price)}`);
    setText(traded, tradedText(level));
    setText(flow, flowText(level));
    const venuesShown = byPrice && !oneVenue;
    if (venuesShown) setText(venues, venuesText(level));
    if (venues.hidden === venuesShown) venues.hidden = !venuesShown;
    if (panel.hidden) panel.hidden = false;
  }

  // The panel opens beside the pointer, towards the middle of the window; one taller than the room
  // on that side (a short window, many venues by price) slides along to stay whole. It is measured
  // once a cell, not once a frame.
  function place(x, y) {
    const leftHalf = x < window.innerWidth / 2;
    panel.style.setProperty('left', leftHalf ? `${x + 14}px` : 'auto');
    panel.style.setProperty('right', leftHalf ? 'auto' : `${window.innerWidth - x + 14}px`);
    const height = panel.getBoundingClientRect().height;
    const wanted = y < window.innerHeight / 2 ? y + 14 : y - 14 - height;
    panel.style.setProperty('top', `${Math.max(0, Math.min(wanted, window.innerHeight - height))}px`);
  }

  // `level` as the book names it, or null; the pointer at (x, y).
  function point(level, x, y) {
    pointed = level;
    render();
    if (!panel.hidden) place(x, y);
  }
  const bookBody = byId('book-body');
  bookBody.addEventListener('mouseover', (event) =>
    point(book.levelAt(event.target.closest('td')), event.clientX, event.clientY),
  );
  bookBody.addEventListener('mouseleave', () => point(null));

  return {
    showVenues(on) {
      byPrice = on;
      render();
    },
    showLevels(bids, asks, fromOneVenue) {
      shownLevels = { bid: bids, ask: asks };
      oneVenue = fromOneVenue;
      render();
    },
  };
}
