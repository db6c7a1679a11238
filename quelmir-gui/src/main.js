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
  const bookBody = byId('book-body');
  const tasBody = byId('tas-body');
  const spreadDisplay = byId('spread-display');
  const updateCount = byId('update-count');

  let connected = false;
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

  function showConnection(isConnected, symbol) {
    connected = isConnected;
    statusDot.className = isConnected ? 'connected' : 'disconnected';
    statusText.textContent = isConnected ? asText(symbol) || 'Connected' : 'Disconnected';
    connectBtn.textContent = isConnected ? 'Disconnect' : 'Connect';
    connectBtn.classList.toggle('connected', isConnected);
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
      if (state.company_info) companyInfo.textContent = companyLine(state.company_info);
    } catch (err) {
      console.error('init failed:', err);
    }
    if (!connected) symbolInput.focus();
  }

  async function handleConnect() {
    const symbol = symbolInput.value.trim().toUpperCase();
    if (symbol === '') return;
    symbolInput.value = symbol;
    statusText.textContent = 'Connecting\u2026';
    connectBtn.disabled = true;
    lastTradePrice = null;
    tasBody.replaceChildren();
    try {
      await orderstack.invoke('connect', { symbol });
    } catch (err) {
      // On success the button stays disabled until the next connection-status event.
      statusText.textContent = `Error: ${errorText(err)}`;
      connectBtn.disabled = false;
    }
  }

  async function handleDisconnect() {
    connectBtn.disabled = true;
    try {
      await orderstack.invoke('disconnect', {});
    } catch (err) {
      statusText.textContent = `Error: ${errorText(err)}`;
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
  orderstack.listen('company-info', (info) => {
    companyInfo.textContent = companyLine(info);
  });
  orderstack.listen('depth-update', onDepthUpdate);
  orderstack.listen('trade-update', renderTrade);

  connectBtn.addEventListener('click', () => (connected ? handleDisconnect() : handleConnect()));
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
