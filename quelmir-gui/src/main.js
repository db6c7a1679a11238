'use strict';

// The page's behaviour. Everything lives inside this closure: the page talks to the native side only
// through the injected `orderstack` object and adds nothing to the global scope.
(() => {
  const MAX_TAS_ROWS = 200;

  const byId = (id) => document.getElementById(id);
  const symbolInput = byId('symbol-input');
  const connectBtn = byId('connect-btn');
  const statusDot = byId('status-dot');
  const statusText = byId('status-text');
  const depthSlider = byId('depth-slider');
  const depthValue = byId('depth-value');
  const aotCheckbox = byId('aot-checkbox');
  const companyInfo = byId('company-info');
  const tobBid = byId('tob-bid');
  const tobAsk = byId('tob-ask');
  const tobSpread = byId('tob-spread');
  const bookContainer = byId('book-container');
  const bookBody = byId('book-body');
  const tasPanel = byId('tas-panel');
  const tasBody = byId('tas-body');
  const spreadDisplay = byId('spread-display');
  const updateCount = byId('update-count');

  let connected = false;
  let connectedSymbol = null;
  // The feed's last health report ({state, reason, attempt, retry_in_s}); null while there is no
  // feed of the user's to report on.
  let health = null;
  // performance.now() at which the announced reconnection attempt starts.
  let retryAt = 0;
  let countdownTimer = null;
  let lastTradePrice = null;

  // Native values may be absent (null); they must never show up as "null" or "undefined".
  const asText = (value) => (value === null || value === undefined ? '' : String(value));
  const formatPrice = (value) => (typeof value === 'number' && Number.isFinite(value) ? value.toFixed(4) : '--');
  const exchangeName = (name) => asText(name) || 'L1';
  const errorText = (err) => (err instanceof Error ? err.message : asText(err));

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

  // Stale and reconnecting feeds show data that is not live; any other state reads as live.
  const feedNotLive = () => health !== null && (health.state === 'stale' || health.state === 'reconnecting');
  const reconnecting = () => health !== null && health.state === 'reconnecting';
  // A feed the native side is bringing back is still the user's: only Disconnect stops the retries.
  const feedOwned = () => connected || reconnecting();

  const secondsToRetry = () => Math.max(0, Math.ceil((retryAt - performance.now()) / 1000));

  function healthText() {
    const reason = asText(health.reason);
    if (health.state === 'stale') return `Stale: ${reason}`;
    const attempt = `attempt ${asText(health.attempt)}`;
    const left = secondsToRetry();
    return `Reconnecting: ${reason} (${left > 0 ? `${attempt}, next try in ${left} s` : `${attempt}\u2026`})`;
  }

  function renderStatus() {
    const notLive = feedNotLive();
    const owned = feedOwned();
    if (notLive) {
      statusDot.className = 'stale';
      statusText.textContent = healthText();
    } else if (health !== null && health.state === 'failed' && !connected) {
      // A feed the native side gave up on (a start-up connect among them) says why, as a failed
      // command does.
      statusDot.className = 'disconnected';
      statusText.textContent = `Error: ${asText(health.reason)}`;
    } else {
      statusDot.className = connected ? 'connected' : 'disconnected';
      statusText.textContent = connected ? asText(connectedSymbol) || 'Connected' : 'Disconnected';
    }
    connectBtn.textContent = owned ? 'Disconnect' : 'Connect';
    connectBtn.classList.toggle('connected', owned);
    // The book and the tape on screen may be minutes old; they stay dimmed until the feed is live.
    bookContainer.classList.toggle('feed-stale', notLive);
    tasPanel.classList.toggle('feed-stale', notLive);
  }

  function stopCountdown() {
    clearTimeout(countdownTimer);
    countdownTimer = null;
  }

  // Wakes when the whole seconds left change, so the text steps once a second down to the attempt.
  function scheduleCountdown() {
    stopCountdown();
    if (!reconnecting()) return;
    const msLeft = retryAt - performance.now();
    if (msLeft <= 0) return;
    const untilNextStep = msLeft - (Math.ceil(msLeft / 1000) - 1) * 1000;
    countdownTimer = setTimeout(() => {
      renderStatus();
      scheduleCountdown();
    }, untilNextStep);
  }

  function applyHealth(report) {
    health = report;
    const retryIn = Number(report?.retry_in_s);
    retryAt = performance.now() + (Number.isFinite(retryIn) && retryIn > 0 ? retryIn * 1000 : 0);
    renderStatus();
    scheduleCountdown();
  }

  function showConnection(isConnected, symbol) {
    connected = isConnected;
    connectedSymbol = symbol;
    // A feed that ended unasked is followed by its reconnecting report; one the user ended is not,
    // and must lose its amber and dimming here.
    if (!isConnected) health = null;
    renderStatus();
    scheduleCountdown();
  }

  // An error replaces the status text until the next event; the countdown must not overwrite it.
  function showError(err) {
    stopCountdown();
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
      if (state.company_info) companyInfo.textContent = companyLine(state.company_info);
    } catch (err) {
      console.error('init failed:', err);
    }
    if (!feedOwned()) symbolInput.focus();
  }

  async function handleConnect() {
    const symbol = symbolInput.value.trim().toUpperCase();
    if (symbol === '') return;
    symbolInput.value = symbol;
    // The new feed replaces the old one, whose health no longer describes what will be shown.
    applyHealth(null);
    statusText.textContent = 'Connecting\u2026';
    connectBtn.disabled = true;
    lastTradePrice = null;
    tasBody.replaceChildren();
    try {
      await orderstack.invoke('connect', { symbol });
    } catch (err) {
      // On success the button stays disabled until the next connection-status event.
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

  function onKeyDown(event) {
    if (document.activeElement === symbolInput) return;
    if (event.key === 'w' && event.ctrlKey && !event.shiftKey) {
      event.preventDefault();
      send('close_window', {});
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

  function renderBook(bids, asks) {
    const rows = document.createDocumentFragment();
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
        const tr = document.createElement('tr');
        tr.className = shade;
        tr.append(
          cell(bidPair ? asText(bidPair[1]) : '', 'bid-size'),
          cell(bidPair ? exchangeName(bidPair[0]) : ''),
          cell(s === 0 && bid ? formatPrice(bid.price) : '', 'bid-price'),
          cell('\u2502'),
          cell(s === 0 && ask ? formatPrice(ask.price) : '', 'ask-price'),
          cell(askPair ? exchangeName(askPair[0]) : ''),
          cell(askPair ? asText(askPair[1]) : '', 'ask-size'),
        );
        rows.append(tr);
      }
    }
    // One replacement per snapshot: no row of the previous snapshot survives, and layout runs once.
    bookBody.replaceChildren(rows);
  }

  function onDepthUpdate(update) {
    renderBook(update.bids || [], update.asks || []);
    tobBid.textContent = formatPrice(update.best_bid);
    tobAsk.textContent = formatPrice(update.best_ask);
    const spread = formatPrice(update.spread);
    tobSpread.textContent = spread;
    updateCount.textContent = `Updates: ${asText(update.update_count)}`;
    spreadDisplay.textContent = spread === '--' ? 'Spread: --' : `Spread: $${spread}`;
  }

  function renderTrade(trade) {
    const price = trade.price;
    let direction = 'tas-flat';
    if (lastTradePrice !== null && price > lastTradePrice) direction = 'tas-up';
    else if (lastTradePrice !== null && price < lastTradePrice) direction = 'tas-down';
    lastTradePrice = price;

    const tr = document.createElement('tr');
    tr.append(
      cell(asText(trade.time)),
      cell(formatPrice(price), direction),
      cell(asText(trade.size), direction),
      cell(asText(trade.exchange)),
    );
    tasBody.prepend(tr);
    while (tasBody.childElementCount > MAX_TAS_ROWS) tasBody.lastElementChild.remove();
  }

  orderstack.listen('connection-status', (status) => {
    showConnection(Boolean(status.connected), status.symbol);
    connectBtn.disabled = false;
  });
  orderstack.listen('feed-health', applyHealth);
  orderstack.listen('company-info', (info) => {
    companyInfo.textContent = companyLine(info);
  });
  orderstack.listen('depth-update', onDepthUpdate);
  orderstack.listen('trade-update', renderTrade);

  connectBtn.addEventListener('click', () => (feedOwned() ? handleDisconnect() : handleConnect()));
  symbolInput.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') handleConnect();
  });
  depthSlider.addEventListener('input', () => {
    depthValue.textContent = depthSlider.value;
    send('set_depth', { depth: Number(depthSlider.value) });
  });
  aotCheckbox.addEventListener('change', () => send('set_always_on_top', { enabled: aotCheckbox.checked }));
  document.addEventListener('keydown', onKeyDown);

  init();
})();
