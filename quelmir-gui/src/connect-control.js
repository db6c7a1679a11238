// The symbol field and the connect button: asking the native side for a feed, and for its end.
import { errorText } from './format.js';

// `leaveFeed()` is called as the user asks for another feed, before the native side hears of it.
export function createConnectControl({ symbolInput, button, status, leaveFeed }) {
  async function connect() {
    const symbol = symbolInput.value.trim().toUpperCase();
    if (symbol === '') return;
    symbolInput.value = symbol;
    leaveFeed();
    status.dispatch({ type: 'connect-asked', symbol, now: performance.now() });
    button.disabled = true;
    try {
      await orderstack.invoke('connect', { symbol });
      // Back on the page, "+", "-" and Ctrl+W act on the new book at once.
      if (document.activeElement === symbolInput) symbolInput.blur();
    } catch (err) {
      // On success the button stays disabled until the next connection-status event.
      status.dispatch({ type: 'connect-failed' });
      status.dispatch({ type: 'error', text: errorText(err) });
      button.disabled = false;
    }
  }

  async function disconnect() {
    button.disabled = true;
    try {
      await orderstack.invoke('disconnect', {});
    } catch (err) {
      status.dispatch({ type: 'error', text: errorText(err) });
    }
    button.disabled = false;
  }

  button.addEventListener('click', () => (status.owned() ? disconnect() : connect()));
  symbolInput.addEventListener('keydown', (event) => {
    // A held Enter repeats; the symbol is asked for once.
    if (event.key === 'Enter' && !event.repeat) connect();
  });

  return {
    // The native side said which feed runs: the button answers again.
    answered() {
      button.disabled = false;
    },
  };
}
