// The page's behaviour. A module, so that it adds nothing to the global scope: the page talks to the
// native side only through the injected `orderstack` object.
import { createDataAge } from './data-age.js';
import { createFeedFilter } from './feed-filter.js';
import { createHeatmap } from './heatmap.js';
import { watchHeatmapRoom } from './heatmap-room.js';

const MAX_TAS_ROWS = 200;
// With no minimum size set, a print stands out at this multiple of the median of the trades
// before it, over this many trades.
const LARGE_PRINT_MEDIAN_MULTIPLE = 10;
const MEDIAN_TRADES = 200;
const SPEED_WINDOW_MS = 10000;

const byId = (id) => document.getElementById(id);
const symbolInput = byId('symbol-input');
const connectBtn = byId('connect-btn');
const statusDot = byId('status-dot');
const statusText = byId('status-text');
const depthSlider = byId('depth-slider');
const depthValue = byId('depth-value');
const aotCheckbox = byId('aot-checkbox');
const companyInfo = byId('company-info');
const startUpNotice = byId('start-up-notice');
const startUpNoticeText = byId('start-up-notice-text');
const startUpNoticeClose = byId('start-up-notice-close');
const tobBid = byId('tob-bid');
const tobAsk = byId('tob-ask');
const tobSpread = byId('tob-spread');
const imbalanceBar = byId('imbalance-bar');
const imbalancePercent = byId('imbalance-pct');
const bookContainer = byId('book-container');
const bookBody = byId('book-body');
const tasPanel = byId('tas-panel');
const tasBody = byId('tas-body');
const tapeSpeed = byId('tas-speed');
const tapeDelta = byId('tas-delta');
const minSizeInput = byId('min-size-input');
const levelPanel = byId('level-panel');
const levelPanelTitle = byId('level-panel-title');
const levelPanelCumulative = byId('level-panel-cumulative');
const levelPanelSweep = byId('level-panel-sweep');
const levelPanelTraded = byId('level-panel-traded');
const levelPanelFlow = byId('level-panel-flow');
const heatmapPanel = byId('heatmap-panel');
const heatmapCanvas = byId('heatmap-canvas');
const heatmapCheckbox = byId('heatmap-checkbox');
const heatmapNote = byId('heatmap-note');
const mainContent = byId('main-content');
const depthReadout = byId('depth-readout');
const spreadDisplay = byId('spread-display');
const updateCount = byId('update-count');
const footer = byId('footer');

let connected = false;
let connectedSymbol = null;
// The symbol of the feed being started or run, which Escape puts back into the field.
let feedSymbol = '';
// Which gateway answered ("127.0.0.1:7497, TWS paper"), as the last connection-status said.
let connectedGateway = null;
// The feed's last health report ({state, reason, attempt, retry_in_s}); null while there is no
// feed of the user's to report on.
let health = null;
// performance.now() at which the announced reconnection attempt starts.
let retryAt = 0;
// Wakes the status while it changes with the clock (see scheduleStatusTick).
let statusTimer = null;
// An error from a command stays in the status until the next report; no tick overwrites it.
let statusHoldsError = false;
const dataAge = createDataAge();
// The update count of the last snapshot.
let lastUpdateCount = 0;
let lastTradePrice = null;
// The levels of the snapshot on screen, read by the level panel; replaced with every snapshot.
let shownLevels = { bid: [], ask: [] };
// The level under the pointer ({ side, index }), or null while the pointer is off the levels.
let pointedLevel = null;
// Which level each row on screen shows; rewritten with every snapshot.
const levelOfRow = new WeakMap();
// Smallest trade the tape shows, from the min size field; null shows every trade.
let minPrintSize = null;
// Sizes of the latest trades, oldest first, and the same sizes kept in order, for the median a
// large print is measured against without sorting on every trade.
const recentSizes = [];
const orderedSizes = [];
// Trades of the speed window as { at, size }, oldest first, with their total size.
const speedSamples = [];
let speedShares = 0;
let speedTimer = null;
// Each tape row's size and whether it stood out against the median when it arrived.
const printOfRow = new WeakMap();
// While the window is hidden nothing is drawn: the newest snapshot and the trades that arrived
// (oldest first, as { trade, direction, print }) wait here and are drawn the moment it shows again.
let hiddenSnapshot = null;
let hiddenTrades = [];

// Native values may be absent (null); they must never show up as "null" or "undefined".
const asText = (value) => (value === null || value === undefined ? '' : String(value));
const formatPrice = (value) => (typeof value === 'number' && Number.isFinite(value) ? value.toFixed(4) : '--');
const exchangeName = (name) => asText(name) || 'L1';
const errorText = (err) => (err instanceof Error ? err.message : asText(err));
const wholeNumber = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });
const formatShares = (value) => (typeof value === 'number' && Number.isFinite(value) ? wholeNumber.format(value) : '--');

// An unchanged text or style written again still costs a style pass; snapshots repeat most of them.
// Styles the feed changes are ordinary properties, never custom ones: WebKitGTK keeps memory for
// every new value of a custom property set on an element (megabytes a second at depth 50).
function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

function setStyleProperty(element, name, value) {
  if (element.style.getPropertyValue(name) !== value) element.style.setProperty(name, value);
}

// Fields that take typed text keep their keys; the page's own keys act everywhere else.
const TEXT_ENTRY_TYPES = new Set(['text', 'number', 'search']);
const typingIn = (element) => element instanceof HTMLInputElement && TEXT_ENTRY_TYPES.has(element.type);

// Commands whose outcome the page does not wait for; a failure only reaches the diagnostic log.
function send(command, args) {
  orderstack.invoke(command, args).catch((err) => console.error(`${command} failed:`, err));
}

function companyLine(info) {
  const industry = asText(info.industry);
  const category = asText(info.category);
  let line = asText(info.long_name);
  if (industry !== '' || category !== '') line += ` | ${industry} / ${category}`;
  return line;
}

// Full colour means live, and only that: a feed that is connecting, stale, reconnecting, failed
// or stopped shows what it has dimmed.
const live = () => connected && (health === null || health.state === 'live');
const healthIs = (state) => health !== null && health.state === state;
const reconnecting = () => healthIs('reconnecting');
// A feed the native side is starting or bringing back is still the user's: only Disconnect stops
// it.
const feedOwned = () => connected || reconnecting() || healthIs('connecting');

const secondsToRetry = () => Math.max(0, Math.ceil((retryAt - performance.now()) / 1000));

// The native side's reason for a link that has gone silent; the page counts the silence itself.
const SILENT_LINK = 'no data from the gateway';

// Whatever is wrong, the status also says how old the data on screen is, once it is old.
function healthText() {
  const reason = asText(health.reason);
  const age = dataAge.words();
  const withAge = (text) => (age === null ? text : `${text} \u00b7 ${age}`);
  if (health.state === 'stale') return reason === SILENT_LINK && age !== null ? `Stale: ${age}` : withAge(`Stale: ${reason}`);
  const attempt = `attempt ${asText(health.attempt)}`;
  const left = secondsToRetry();
  return withAge(`Reconnecting: ${reason} (${left > 0 ? `${attempt}, next try in ${left} s` : `${attempt}\u2026`})`);
}

function renderStatus() {
  statusHoldsError = false;
  const owned = feedOwned();
  if (healthIs('connecting')) {
    statusDot.className = 'stale';
    setText(statusText, 'Connecting\u2026');
  } else if (healthIs('stale') || reconnecting()) {
    statusDot.className = 'stale';
    setText(statusText, healthText());
  } else if (healthIs('failed') && !connected) {
    // A feed the native side gave up on (a start-up connect among them) says why, as a failed
    // command does.
    statusDot.className = 'disconnected';
    setText(statusText, `Error: ${asText(health.reason)}`);
  } else {
    statusDot.className = connected ? 'connected' : 'disconnected';
    const live = [asText(connectedSymbol) || 'Connected', asText(connectedGateway)].filter((part) => part !== '');
    setText(statusText, connected ? live.join(' \u00b7 ') : 'Disconnected');
  }
  connectBtn.textContent = owned ? 'Disconnect' : 'Connect';
  connectBtn.classList.toggle('connected', owned);
  // What is on screen may be minutes old: the book, the tape and the footer's figures from them
  // stay dimmed until the feed is live.
  for (const element of [bookContainer, heatmapPanel, tasPanel, footer]) element.classList.toggle('feed-stale', !live());
}

function stopStatusTick() {
  clearTimeout(statusTimer);
  statusTimer = null;
}

// WebKit may hold a timer back to its next aligned second (a window it deems idle): a wake aimed
// at a step could land a second late and skip a number, so it wakes at least this often.
const STATUS_TICK_MAX_MS = 250;

// While the feed is not live the status moves with the clock, never waiting for a message: the
// seconds to the next try count down to the attempt, the age of the data counts up. Wakes at
// the next step of either.
function scheduleStatusTick() {
  stopStatusTick();
  if (!healthIs('stale') && !reconnecting()) return;
  const waits = [];
  const msLeft = retryAt - performance.now();
  if (reconnecting() && msLeft > 0) waits.push(msLeft - (Math.ceil(msLeft / 1000) - 1) * 1000);
  const untilAgeChanges = dataAge.untilChange();
  if (untilAgeChanges !== null) waits.push(untilAgeChanges);
  if (waits.length === 0) return;
  statusTimer = setTimeout(() => {
    if (statusHoldsError) return;
    renderStatus();
    scheduleStatusTick();
  }, Math.min(STATUS_TICK_MAX_MS, ...waits));
}

function applyHealth(report) {
  health = report;
  const retryIn = Number(report?.retry_in_s);
  retryAt = performance.now() + (Number.isFinite(retryIn) && retryIn > 0 ? retryIn * 1000 : 0);
  renderStatus();
  scheduleStatusTick();
}

function showConnection(isConnected, symbol) {
  connected = isConnected;
  connectedSymbol = symbol;
  feedSymbol = asText(symbol);
  // Connected ends the start; its live report follows.
  if (isConnected && healthIs('connecting')) health = null;
  // A feed that ended unasked is followed by its reconnecting report; one the user ended is not,
  // and must lose its amber and dimming here.
  if (!isConnected) health = null;
  renderStatus();
  scheduleStatusTick();
}

// An error replaces the status text until the next event; the ticking status must not overwrite it.
function showError(err) {
  stopStatusTick();
  statusHoldsError = true;
  statusText.textContent = `Error: ${errorText(err)}`;
}

async function init() {
  try {
    const state = await orderstack.invoke('get_state', {});
    if (asText(state.symbol) !== '') symbolInput.value = state.symbol;
    // The slider clamps to its own range; the label keeps the number the native side holds.
    const min = Number(depthSlider.min);
    const max = Number(depthSlider.max);
    depthSlider.value = String(Math.min(max, Math.max(min, Number(state.depth))));
    depthValue.textContent = asText(state.depth);
    if (state.connected) showConnection(true, state.symbol);
    if (state.health) applyHealth(state.health);
    if (feedOwned()) feedSymbol = asText(state.symbol);
    if (state.company_info) companyInfo.textContent = companyLine(state.company_info);
    // A window opened from a menu or a script has no terminal to read the warning on.
    if (asText(state.command_line) !== '') showStartUpNotice(`Command line: ${state.command_line}`);
  } catch (err) {
    console.error('init failed:', err);
  }
  // The status is blank until the state is known: a start-up connect never reads "Disconnected".
  renderStatus();
  if (!feedOwned()) symbolInput.focus();
}

function showStartUpNotice(text) {
  startUpNoticeText.textContent = text;
  startUpNotice.title = text;
  startUpNotice.hidden = false;
}

async function handleConnect() {
  const symbol = symbolInput.value.trim().toUpperCase();
  if (symbol === '') return;
  symbolInput.value = symbol;
  feedSymbol = symbol;
  // Whatever the feed before still has on its way is not the new symbol's.
  feeds.leave();
  forgetFeedData();
  // The new feed replaces the old one, whose health no longer describes what will be shown.
  applyHealth({ state: 'connecting' });
  connectBtn.disabled = true;
  try {
    await orderstack.invoke('connect', { symbol });
    // Back on the page, "+", "-" and Ctrl+W act on the new book at once.
    if (document.activeElement === symbolInput) symbolInput.blur();
  } catch (err) {
    // On success the button stays disabled until the next connection-status event.
    if (healthIs('connecting')) {
      health = null;
      renderStatus();
    }
    showError(err);
    connectBtn.disabled = false;
  }
}

async function handleDisconnect() {
  connectBtn.disabled = true;
  try {
    await orderstack.invoke('disconnect', {});
  } catch (err) {
    showError(err);
  }
  connectBtn.disabled = false;
}

function adjustDepth(delta) {
  const current = Number(depthSlider.value);
  const next = Math.min(Number(depthSlider.max), Math.max(Number(depthSlider.min), current + delta));
  if (next === current) return;
  depthSlider.value = String(next);
  depthValue.textContent = String(next);
  send('set_depth', { depth: next });
}

// The tape, its measures and the company line of the feed before; the book goes with the
// native side's empty snapshot.
function forgetFeedData() {
  dataAge.forget();
  lastUpdateCount = 0;
  lastTradePrice = null;
  tasBody.replaceChildren();
  heatmap.clear();
  renderDelta(0);
  hiddenTrades = [];
  resetTapeMeasures();
  companyInfo.textContent = '';
}

function onKeyDown(event) {
  if (typingIn(document.activeElement)) {
    if (event.key === 'Escape') {
      // What was typed is dropped: the field names the running feed again, or nothing.
      if (document.activeElement === symbolInput) symbolInput.value = feedOwned() ? feedSymbol : '';
      document.activeElement.blur();
    }
    return;
  }
  if (event.key === '/' && !event.ctrlKey && !event.altKey && !event.metaKey) {
    // Kept from the field, which takes the focus before the key would type into it.
    event.preventDefault();
    symbolInput.focus();
    symbolInput.select();
  } else if (event.key === 'w' && event.ctrlKey && !event.shiftKey) {
    event.preventDefault();
    send('close_window', {});
  } else if (event.key === 'h' && !event.ctrlKey && !event.altKey && !event.metaKey) {
    showHeatmap(!heatmapCheckbox.checked);
  } else if (event.key === '+' || event.key === '=') {
    adjustDepth(1);
  } else if (event.key === '-') {
    adjustDepth(-1);
  }
}

function cell(text, className) {
  const td = document.createElement('td');
  if (className) td.className = className;
  if (text !== '') td.textContent = text;
  return td;
}

// A level's total as a share of the largest level on screen, for its bar.
function barWidth(level, largest) {
  if (!level || !(largest > 0) || !(level.total_size > 0)) return null;
  return `${Math.min(100, (100 * level.total_size) / largest)}%`;
}

// What traded at a level against the most traded level on screen: a thin line under its price,
// the bought part first from the middle of the book, the rest beyond it.
function tradedLine(level, largestTraded) {
  if (!level || !(largestTraded > 0) || !(level.traded > 0)) return null;
  const share = (value) => `${Math.min(100, (100 * Math.max(0, value)) / largestTraded).toFixed(1)}% 2px`;
  return `${share(level.bought)}, ${share(level.traded)}`;
}

// Whether size came or left at a level lately by more than half of what it holds now.
function flowMark(level) {
  if (!level || !(level.total_size > 0)) return '';
  const half = level.total_size / 2;
  const added = Number(level.added);
  const pulled = Number(level.pulled);
  if (pulled > half && pulled >= added) return ' flow-pulled';
  if (added > half) return ' flow-stacked';
  return '';
}

const largestTradedOf = (levels) => levels.reduce((most, level) => Math.max(most, Number(level.traded) || 0), 0);

// The book's columns, left to right.
const BOOK_CELL_CLASSES = ['bid-size', '', 'bid-price', '', 'ask-price', '', 'ask-size'];
const BAR_COLUMNS = [0, 6];
const PRICE_COLUMNS = [2, 4];

// Rows on screen, top first, each with what was last written into it, so that a snapshot costs
// only the cells it changes and no DOM read.
const bookRows = [];

function newBookRow() {
  const tr = document.createElement('tr');
  for (const className of BOOK_CELL_CLASSES) {
    const td = document.createElement('td');
    if (className) td.className = className;
    tr.append(td);
  }
  return {
    tr,
    shade: '',
    texts: BOOK_CELL_CLASSES.map(() => ''),
    bars: [null, null],
    lines: [null, null],
    marks: ['', ''],
  };
}

// Sets a cell's one inline style, the background's size; a cell without it carries no style
// attribute.
function writeBackgroundSize(td, size) {
  if (size === null) td.removeAttribute('style');
  else td.style.setProperty('background-size', size);
}

function writeBookRow(row, shade, texts, bars, lines, marks) {
  if (row.shade !== shade) row.tr.className = row.shade = shade;
  for (let c = 0; c < texts.length; c++) {
    if (row.texts[c] !== texts[c]) row.tr.cells[c].textContent = row.texts[c] = texts[c];
  }
  for (let b = 0; b < bars.length; b++) {
    if (row.bars[b] !== bars[b]) {
      writeBackgroundSize(row.tr.cells[BAR_COLUMNS[b]], bars[b] === null ? null : `${bars[b]} 100%`);
      row.bars[b] = bars[b];
    }
    const priceCell = row.tr.cells[PRICE_COLUMNS[b]];
    if (row.lines[b] !== lines[b]) {
      writeBackgroundSize(priceCell, lines[b]);
      row.lines[b] = lines[b];
    }
    if (row.marks[b] !== marks[b]) {
      priceCell.className = BOOK_CELL_CLASSES[PRICE_COLUMNS[b]] + marks[b];
      row.marks[b] = marks[b];
    }
  }
}

// Each snapshot rewrites the book in one synchronous pass: the rows it needs are written over the
// rows on screen (only the cells that differ), new rows are added at once and leftover rows
// removed, all before the page can draw again, so no frame can show a mix of two snapshots and
// no stale row stays.
function renderBook(bids, asks, largest) {
  const largestTraded = Math.max(largestTradedOf(bids), largestTradedOf(asks));
  let used = 0;
  const added = document.createDocumentFragment();
  const levels = Math.max(bids.length, asks.length);
  for (let i = 0; i < levels; i++) {
    const bid = bids[i];
    const ask = asks[i];
    const bidPairs = bid ? bid.exchanges : [];
    const askPairs = ask ? ask.exchanges : [];
    const rowCount = Math.max(bidPairs.length, askPairs.length, 1);
    const shade = i % 2 === 0 ? 'level-even' : 'level-odd';
    for (let s = 0; s < rowCount; s++) {
      const bidPair = bidPairs[s];
      const askPair = askPairs[s];
      if (used === bookRows.length) {
        bookRows.push(newBookRow());
        added.append(bookRows[used].tr);
      }
      const row = bookRows[used++];
      levelOfRow.set(row.tr, i);
      // The bars stand on the level's first row, beside its price.
      writeBookRow(
        row,
        shade,
        [
          bidPair ? asText(bidPair[1]) : '',
          bidPair ? exchangeName(bidPair[0]) : '',
          s === 0 && bid ? formatPrice(bid.price) : '',
          '\u2502',
          s === 0 && ask ? formatPrice(ask.price) : '',
          askPair ? exchangeName(askPair[0]) : '',
          askPair ? asText(askPair[1]) : '',
        ],
        [s === 0 ? barWidth(bid, largest) : null, s === 0 ? barWidth(ask, largest) : null],
        [s === 0 ? tradedLine(bid, largestTraded) : null, s === 0 ? tradedLine(ask, largestTraded) : null],
        [s === 0 ? flowMark(bid) : '', s === 0 ? flowMark(ask) : ''],
      );
    }
  }
  if (added.childElementCount > 0) bookBody.append(added);
  while (bookRows.length > used) bookRows.pop().tr.remove();
}

// Cells 0-2 of a row are the bid's, 4-6 the ask's; the separator belongs to neither.
const sideOfColumn = (column) => (column < 3 ? 'bid' : column > 3 ? 'ask' : null);

function tradedText(level) {
  const traded = Number(level.traded) || 0;
  if (traded <= 0) return 'Traded: 0 sh';
  const bought = Math.round((100 * (Number(level.bought) || 0)) / traded);
  return `Traded: ${formatShares(traded)} sh \u00b7 ${bought} % bought`;
}

function flowText(level) {
  if (typeof level.added !== 'number' || typeof level.pulled !== 'number') return 'Last 5 s: not known yet';
  return `Last 5 s: +${formatShares(level.added)} added \u00b7 ${formatShares(level.pulled)} pulled`;
}

function renderLevelPanel() {
  const level = pointedLevel && shownLevels[pointedLevel.side][pointedLevel.index];
  if (!level) {
    if (!levelPanel.hidden) levelPanel.hidden = true;
    return;
  }
  const side = pointedLevel.side === 'bid' ? 'Bid' : 'Ask';
  setText(levelPanelTitle, `${side} ${formatPrice(level.price)} \u00b7 level ${pointedLevel.index + 1}`);
  setText(levelPanelCumulative, `Cumulative: ${formatShares(level.cumulative_size)} sh`);
  setText(levelPanelSweep, `Sweep: ${formatPrice(level.sweep_price)}`);
  setText(levelPanelTraded, tradedText(level));
  setText(levelPanelFlow, flowText(level));
  if (levelPanel.hidden) levelPanel.hidden = false;
}

// The panel opens beside the pointer, towards the middle of the window, so it needs no measuring.
function placeLevelPanel(x, y) {
  const leftHalf = x < window.innerWidth / 2;
  const topHalf = y < window.innerHeight / 2;
  levelPanel.style.setProperty('left', leftHalf ? `${x + 14}px` : 'auto');
  levelPanel.style.setProperty('right', leftHalf ? 'auto' : `${window.innerWidth - x + 14}px`);
  levelPanel.style.setProperty('top', topHalf ? `${y + 14}px` : 'auto');
  levelPanel.style.setProperty('bottom', topHalf ? 'auto' : `${window.innerHeight - y + 14}px`);
}

function onBookPointer(event) {
  const td = event.target.closest('td');
  const index = td ? levelOfRow.get(td.parentElement) : undefined;
  const side = td ? sideOfColumn(td.cellIndex) : null;
  pointedLevel = index === undefined || side === null ? null : { side, index };
  if (pointedLevel) placeLevelPanel(event.clientX, event.clientY);
  renderLevelPanel();
}

function forgetPointedLevel() {
  pointedLevel = null;
  renderLevelPanel();
}

const signedPercent = (percent) => (percent > 0 ? `+${percent}%` : percent < 0 ? `\u2212${-percent}%` : '0%');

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

const sideReadout = (name, levels, total) => `${name} ${levels.length} lvls: ${formatShares(total)} sh`;

// A snapshot that repeats the update count before it carries nothing new from the gateway (the
// native side redraws a quiet book while its figures of the last 5 s slide on), and an empty book
// after a reconnect (a count of 0) is the viewer's, not the gateway's.
const newFromGateway = (update) => update.update_count > 0 && update.update_count !== lastUpdateCount;

// Data that arrives while the feed is not live ends the count of its age, at once.
function noteArrival() {
  const ageShown = dataAge.words() !== null;
  dataAge.arrived();
  if (statusHoldsError) return;
  if (ageShown && (healthIs('stale') || reconnecting())) renderStatus();
  scheduleStatusTick();
}

function onDepthUpdate(update) {
  if (newFromGateway(update)) noteArrival();
  lastUpdateCount = update.update_count;
  if (document.hidden) {
    hiddenSnapshot = update;
    return;
  }
  drawSnapshot(update);
}

function drawSnapshot(update) {
  const bids = update.bids || [];
  const asks = update.asks || [];
  renderBook(bids, asks, update.max_level_size);
  shownLevels = { bid: bids, ask: asks };
  renderLevelPanel();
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
  setText(depthReadout, `${sideReadout('Bid', bids, update.bid_total)} \u00b7 ${sideReadout('Ask', asks, update.ask_total)}`);
  setText(updateCount, `Updates: ${asText(update.update_count)}`);
  setText(spreadDisplay, footerSpread(spread, cross));
}

function footerSpread(spread, cross) {
  if (cross !== null) return `Spread: ${cross.toUpperCase()}`;
  return spread === '--' ? 'Spread: --' : `Spread: $${spread}`;
}

// First position in orderedSizes whose size is not below `size`.
function orderedPosition(size) {
  let low = 0;
  let high = orderedSizes.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (orderedSizes[middle] < size) low = middle + 1;
    else high = middle;
  }
  return low;
}

function medianSize() {
  const middle = orderedSizes.length >> 1;
  return orderedSizes.length % 2 === 1 ? orderedSizes[middle] : (orderedSizes[middle - 1] + orderedSizes[middle]) / 2;
}

// Measured against the trades before it, so one print cannot raise its own bar.
function standsOut(size) {
  if (orderedSizes.length === 0) return false;
  const typical = medianSize();
  return typical > 0 && size >= LARGE_PRINT_MEDIAN_MULTIPLE * typical;
}

function rememberSize(size) {
  recentSizes.push(size);
  orderedSizes.splice(orderedPosition(size), 0, size);
  if (recentSizes.length > MEDIAN_TRADES) orderedSizes.splice(orderedPosition(recentSizes.shift()), 1);
}

const isShown = (print) => minPrintSize === null || print.size >= minPrintSize;
const isLarge = (print) => (minPrintSize === null ? print.outlier : print.size >= minPrintSize);

function renderSpeed() {
  const now = performance.now();
  while (speedSamples.length > 0 && speedSamples[0].at <= now - SPEED_WINDOW_MS) speedShares -= speedSamples.shift().size;
  const seconds = SPEED_WINDOW_MS / 1000;
  setText(tapeSpeed, `${(speedSamples.length / seconds).toFixed(1)} tr/s \u00b7 ${formatShares(Math.round(speedShares / seconds))} sh/s`);
  // Wakes only while trades are still leaving the window, so an idle tape costs nothing and
  // the readout reaches zero on its own.
  if (speedTimer === null && speedSamples.length > 0) {
    speedTimer = setTimeout(() => {
      speedTimer = null;
      renderSpeed();
    }, speedSamples[0].at + SPEED_WINDOW_MS - now);
  }
}

function countForSpeed(size) {
  speedSamples.push({ at: performance.now(), size });
  speedShares += size;
  renderSpeed();
}

// A new feed starts its tape from nothing: no speed, no median to stand out against.
function resetTapeMeasures() {
  clearTimeout(speedTimer);
  speedTimer = null;
  speedSamples.length = 0;
  speedShares = 0;
  recentSizes.length = 0;
  orderedSizes.length = 0;
  setText(tapeSpeed, '');
}

function applyMinPrintSize() {
  const value = minSizeInput.valueAsNumber;
  minPrintSize = Number.isFinite(value) && value > 0 ? value : null;
  hiddenTrades = hiddenTrades.filter((held) => isShown(held.print));
  for (const row of [...tasBody.rows]) {
    const print = printOfRow.get(row);
    if (!isShown(print)) row.remove();
    else row.classList.toggle('tas-large', isLarge(print));
  }
}

// Shares bought minus shares sold since the connect, as the native side counts them.
function renderDelta(delta) {
  const known = typeof delta === 'number' && Number.isFinite(delta);
  const text = !known || delta === 0 ? '0' : delta > 0 ? `+${formatShares(delta)}` : `\u2212${formatShares(-delta)}`;
  setText(tapeDelta, `\u0394 ${text}`);
  tapeDelta.classList.toggle('delta-up', known && delta > 0);
  tapeDelta.classList.toggle('delta-down', known && delta < 0);
}

function renderTrade(trade) {
  noteArrival();
  if ('delta' in trade) renderDelta(trade.delta);
  const price = trade.price;
  let direction = 'tas-flat';
  if (lastTradePrice !== null && price > lastTradePrice) direction = 'tas-up';
  else if (lastTradePrice !== null && price < lastTradePrice) direction = 'tas-down';
  lastTradePrice = price;

  const size = Number(trade.size) || 0;
  const print = { size, outlier: standsOut(size) };
  rememberSize(size);
  countForSpeed(size);
  if (!isShown(print)) return;
  if (document.hidden) {
    hiddenTrades.push({ trade, direction, print });
    // Older ones would be trimmed off the tape as soon as they were drawn.
    if (hiddenTrades.length > MAX_TAS_ROWS) hiddenTrades.shift();
    return;
  }
  prependTapeRows([tradeRow(trade, direction, print)]);
}

// Who took each trade, as the row's edge shows it; the title is the legend.
const SIDE_LEGEND = { buy: 'Buyer took it', sell: 'Seller took it' };
const UNSURE_LEGEND = ' (by the tick rule alone: the book was not live, or not two-sided)';

function markSide(tr, trade) {
  if (trade.side === 'buy' || trade.side === 'sell') {
    tr.classList.add(`tas-${trade.side}`);
    if (!trade.side_certain) tr.classList.add('tas-unsure');
    tr.title = SIDE_LEGEND[trade.side] + (trade.side_certain ? '' : UNSURE_LEGEND);
  } else if (trade.side === null) {
    tr.title = 'No side: outside the regular tape, or nothing to tell by';
  }
}

function tradeRow(trade, direction, print) {
  const tr = document.createElement('tr');
  printOfRow.set(tr, print);
  if (isLarge(print)) tr.className = 'tas-large';
  markSide(tr, trade);
  tr.append(
    cell(asText(trade.time)),
    cell(formatPrice(trade.price), direction),
    cell(asText(trade.size), direction),
    cell(asText(trade.exchange)),
  );
  return tr;
}

// Rows newest first.
function prependTapeRows(rows) {
  tasBody.prepend(...rows);
  while (tasBody.childElementCount > MAX_TAS_ROWS) tasBody.lastElementChild.remove();
}

// Back in view, the window shows what is current before its first frame, never what it showed
// when it was hidden.
function drawWhatArrivedHidden() {
  if (document.hidden) return;
  if (hiddenSnapshot !== null) drawSnapshot(hiddenSnapshot);
  hiddenSnapshot = null;
  if (hiddenTrades.length > 0) {
    prependTapeRows(hiddenTrades.reverse().map((held) => tradeRow(held.trade, held.direction, held.print)));
  }
  hiddenTrades = [];
}

const heatmap = createHeatmap(heatmapPanel, heatmapCanvas);

// The box says whether the heatmap is wanted; the room in the band whether it is shown.
let heatmapHasRoom = false;
let heatmapShown = false;

function showHeatmap(on) {
  heatmapCheckbox.checked = on;
  placeHeatmap();
}

// The native side sends columns only while the panel is shown, so it starts empty each time.
function placeHeatmap() {
  const wanted = heatmapCheckbox.checked;
  heatmapNote.hidden = !wanted || heatmapHasRoom;
  const shown = wanted && heatmapHasRoom;
  if (shown === heatmapShown) return;
  heatmapShown = shown;
  mainContent.classList.toggle('heatmap-shown', shown);
  heatmap.show(shown);
  send('set_heatmap', { shown });
}

watchHeatmapRoom(mainContent, tasPanel, (fits) => {
  heatmapHasRoom = fits;
  placeHeatmap();
});

// A long status shows only its end; the whole of whatever it says is on hover.
new MutationObserver(() => {
  statusText.title = statusText.textContent;
}).observe(statusText, { childList: true, characterData: true, subtree: true });

// Every event is its feed's: one of a feed that has stopped, or that the user has left, is dropped.
const feeds = createFeedFilter();
const listenToFeed = (event, handler) =>
  orderstack.listen(event, (payload, feed) => {
    if (feeds.admits(feed)) handler(payload);
  });

listenToFeed('connection-status', (status) => {
  connectedGateway = status.gateway;
  showConnection(Boolean(status.connected), status.symbol);
  connectBtn.disabled = false;
});
listenToFeed('feed-health', (report) => {
  // The first word of a new feed: nothing shown before it is the new feed's, though the page may
  // already have said it is connecting.
  if (report?.state === 'connecting') forgetFeedData();
  applyHealth(report);
});
listenToFeed('company-info', (info) => {
  companyInfo.textContent = companyLine(info);
});
listenToFeed('depth-update', onDepthUpdate);
listenToFeed('trade-update', renderTrade);
listenToFeed('heatmap-column', (column) => heatmap.add(column));

connectBtn.addEventListener('click', () => (feedOwned() ? handleDisconnect() : handleConnect()));
symbolInput.addEventListener('keydown', (event) => {
  // A held Enter repeats; the symbol is asked for once.
  if (event.key === 'Enter' && !event.repeat) handleConnect();
});
minSizeInput.addEventListener('input', applyMinPrintSize);
bookBody.addEventListener('mouseover', onBookPointer);
bookBody.addEventListener('mouseleave', forgetPointedLevel);
depthSlider.addEventListener('input', () => {
  depthValue.textContent = depthSlider.value;
  send('set_depth', { depth: Number(depthSlider.value) });
});
startUpNoticeClose.addEventListener('click', () => {
  startUpNotice.hidden = true;
});
aotCheckbox.addEventListener('change', () => send('set_always_on_top', { enabled: aotCheckbox.checked }));
heatmapCheckbox.addEventListener('change', () => showHeatmap(heatmapCheckbox.checked));
document.addEventListener('keydown', onKeyDown);
document.addEventListener('visibilitychange', drawWhatArrivedHidden);

init();
