// The page: its parts composed and wired to the native side, which the page talks to only through
// the injected `orderstack` object. A module, so that it adds nothing to the global scope.
import { createAccessView } from './access-view.js';
import { createBook } from './book.js';
import { createBookViewControl } from './book-view-control.js';
import { createConnectControl } from './connect-control.js';
import { createDepthControl } from './depth-control.js';
import { byId } from './dom.js';
import { createFeedFilter } from './feed-filter.js';
import { asText, companyLine } from './format.js';
import { createHeatmap } from './heatmap.js';
import { createHeatmapSpanControl } from './heatmap-span-control.js';
import { createHeatmapToggle } from './heatmap-toggle.js';
import { listenToKeys } from './keys.js';
import { createLevelPanel } from './level-panel.js';
import { forgetInstrument, useInstrumentOf } from './instrument-figures.js';
import { createQuoteLine } from './quote-line.js';
import { createSizeControl } from './size-control.js';
import { createSnapshotView } from './snapshot-view.js';
import { createStatusLine } from './status-line.js';
import { ianaZone } from './tape-clock.js';
import { createTapeViews } from './tape-views.js';
import { createTape } from './tape.js';
import { createViewMenu } from './view-menu.js';

const symbolInput = byId('symbol-input');
const connectBtn = byId('connect-btn');
const companyInfo = byId('company-info');
const startUpNotice = byId('start-up-notice');
const tasPanel = byId('tas-panel');
const heatmapPanel = byId('heatmap-panel');

// Commands whose outcome the page does not wait for; a failure only reaches the diagnostic log.
function send(command, args) {
  orderstack.invoke(command, args).catch((err) => console.error(`${command} failed:`, err));
}

const status = createStatusLine({
  dot: byId('status-dot'),
  text: byId('status-text'),
  button: connectBtn,
  dimmable: [byId('quote-line'), byId('halt-banner'), byId('book-container'), heatmapPanel, tasPanel, byId('footer')],
});
const book = createBook(byId('book-body'));
const levelPanel = createLevelPanel(book);
const tape = createTape();
const quoteLine = createQuoteLine();
const access = createAccessView();
const tapeViews = createTapeViews((views) => tape.setViews(views));
const heatmap = createHeatmap(heatmapPanel, byId('heatmap-canvas'));
const snapshots = createSnapshotView({ book, levelPanel, heatmap });
const heatmapSpan = createHeatmapSpanControl(heatmap);
// The span's control goes with the panel.
const heatmapView = {
  show(on) {
    heatmap.show(on);
    heatmapSpan.showWith(on);
  },
};
const heatmapToggle = createHeatmapToggle({ heatmap: heatmapView, mainContent: byId('main-content'), tasPanel, send });
const bookView = createBookViewControl((view) => {
  book.setView(view);
  heatmap.setView(view);
  levelPanel.showVenues(view === 'price');
  snapshots.redraw();
});
createViewMenu();
const depth = createDepthControl({ slider: byId('depth-slider'), label: byId('depth-value'), send });
// A new size moves the room in the band without resizing the band itself.
const size = createSizeControl({ onChange: () => heatmapToggle.placeAgain() });

// The feed's quote: its line, its halt across the book and in the status.
function showQuote(quote) {
  quoteLine.show(quote);
  status.showHalt(quote?.halt ?? null);
}

// The tape, its measures, the quote, what the account may see and the company line of the feed
// before; the book goes with the native side's empty snapshot. What is cleared reads as a stock's
// until the new feed's company line tells otherwise.
function forgetFeedData() {
  forgetInstrument();
  status.forgetData();
  snapshots.forget();
  tape.clear();
  tape.setExchangeZone(null);
  heatmap.clear();
  showQuote(null);
  access.show(null);
  companyInfo.textContent = '';
}

// The instrument's decimals, size unit and price step come with its company line; whatever was drawn before
// them is drawn again with them.
function showCompany(info) {
  companyInfo.textContent = companyLine(info);
  if (useInstrumentOf(info)) {
    snapshots.redraw();
    quoteLine.redraw();
    tape.redraw();
    heatmap.refit();
  }
  tape.setExchangeZone(ianaZone(info.time_zone));
}

function showStartUpNotice(text) {
  byId('start-up-notice-text').textContent = text;
  startUpNotice.title = text;
  startUpNotice.hidden = false;
}

async function init() {
  const state = await orderstack.invoke('get_state', {}).catch((err) => {
    console.error('init failed:', err);
    return null;
  });
  if (state !== null) {
    if (asText(state.symbol) !== '') symbolInput.value = state.symbol;
    depth.restore(state.depth);
  }
  // The status is blank until the state is known: a start-up connect never reads "Disconnected".
  status.dispatch({ type: 'restored', state: state ?? {}, now: performance.now() });
  if (state?.company_info) showCompany(state.company_info);
  // A reloaded page shows the quote and the access the feed already told of.
  if (state?.quote) quoteLine.show(state.quote);
  if (state?.access) access.show(state.access);
  // A window opened from a menu or a script has no terminal to read the warning on.
  if (asText(state?.command_line) !== '') showStartUpNotice(`Command line: ${state.command_line}`);
  if (!status.owned()) symbolInput.focus();
}

// Every event is its feed's: one of a feed that has stopped, or that the user has left, is dropped.
const feeds = createFeedFilter();

const connectControl = createConnectControl({
  symbolInput,
  button: connectBtn,
  status,
  // Whatever the feed before still has on its way is not the new symbol's.
  leaveFeed: () => {
    feeds.leave();
    forgetFeedData();
  },
});

const listenToFeed = (event, handler) =>
  orderstack.listen(event, (payload, feed) => {
    if (feeds.admits(feed)) handler(payload);
  });

listenToFeed('connection-status', (report) => {
  status.dispatch({
    type: 'connection',
    connected: report.connected,
    symbol: report.symbol,
    instrument: report.instrument,
    gateway: report.gateway,
  });
  connectControl.answered();
});
listenToFeed('feed-health', (report) => {
  // The first word of a new feed: nothing shown before it is the new feed's, though the page may
  // already have said it is connecting.
  if (report?.state === 'connecting') forgetFeedData();
  status.dispatch({ type: 'health', report, now: performance.now() });
  tape.health(report);
});
listenToFeed('company-info', showCompany);
listenToFeed('depth-update', (update) => {
  if (snapshots.show(update)) status.dataArrived();
});
listenToFeed('trade-update', (trade) => {
  status.dataArrived();
  tape.add(trade);
});
listenToFeed('heatmap-column', (column) => heatmap.add(column));
listenToFeed('quote-update', showQuote);
listenToFeed('market-access', (report) => access.show(report));

byId('start-up-notice-close').addEventListener('click', () => {
  startUpNotice.hidden = true;
});
byId('aot-checkbox').addEventListener('change', (event) =>
  send('set_always_on_top', { enabled: event.target.checked }),
);
listenToKeys({
  symbolInput,
  symbolOfFeed: () => (status.owned() ? status.feedSymbol() : ''),
  closeWindow: () => send('close_window', {}),
  toggleHeatmap: () => heatmapToggle.toggle(),
  toggleBookView: () => bookView.toggle(),
  stepDepth: (delta) => depth.step(delta),
  tapeViews,
  stepSize: (delta) => size.step(delta),
  resetSize: () => size.reset(),
});
document.addEventListener('visibilitychange', () => {
  if (document.hidden) return;
  snapshots.drawWhatArrivedHidden();
  tape.drawWhatArrivedHidden();
  quoteLine.drawWhatArrivedHidden();
});

init();
