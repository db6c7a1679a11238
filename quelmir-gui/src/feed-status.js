// The feed's status as pure state: the events the page hears or causes in, and what the status
// shows out. Times are the caller's performance.now(), so the clock is the caller's to give.
import { asText } from './format.js';
import { haltStatus } from './quote.js';

export const initialFeedStatus = Object.freeze({
  connected: false,
  // The symbol the native side last said it is connected to.
  symbol: null,
  // What it names on screen: a future's contract ("ESH7" for "/ES"), a stock's symbol; null when
  // the native side did not say.
  instrument: null,
  // Which gateway answered ("127.0.0.1:7497, TWS paper"), as the last connection-status said.
  gateway: null,
  // The symbol of the feed being started or run, which Escape puts back into the field.
  feedSymbol: '',
  // The feed's last health report ({state, reason, attempt, retry_in_s}); null while there is no
  // feed of the user's to report on.
  health: null,
  // The time at which the announced reconnection attempt starts.
  retryAt: 0,
  // An error from a command stays in the status until the next event.
  error: null,
  // The stock's halt as the feed's latest quote has it ("none", "halted", "volatility",
  // "unknown"), or null before the feed's first quote.
  halt: null,
});

const healthIs = (status, state) => status.health !== null && status.health.state === state;
const reconnecting = (status) => healthIs(status, 'reconnecting');

// A feed the native side is starting or bringing back is still the user's: only Disconnect stops
// it.
export const feedOwned = (status) => status.connected || reconnecting(status) || healthIs(status, 'connecting');

// While stale or reconnecting the status moves with the clock.
export const statusTicks = (status) => status.error === null && (healthIs(status, 'stale') || reconnecting(status));

function withHealth(status, report, now) {
  const retryIn = Number(report?.retry_in_s);
  return { ...status, health: report, retryAt: now + (Number.isFinite(retryIn) && retryIn > 0 ? retryIn * 1000 : 0) };
}

function withConnection(status, connected, symbol, instrument) {
  // Connected ends the start; its live report follows. A feed that ended unasked is followed by
  // its reconnecting report; one the user ended is not, and must lose its amber here.
  const health = connected ? (healthIs(status, 'connecting') ? null : status.health) : null;
  return { ...status, connected, symbol, instrument: instrument ?? null, feedSymbol: asText(symbol), health };
}

// Events:
//   { type: 'restored', state, now }            the native side's state as the page loads
//   { type: 'connection', connected, symbol, instrument, gateway }
//   { type: 'health', report, now }
//   { type: 'connect-asked', symbol, now }      the user asked for a feed
//   { type: 'connect-failed' }                  ... and the native side refused it
//   { type: 'error', text }                     a command failed
//   { type: 'halt', halt }                      the feed's quote says the stock trades or not;
//                                               null forgets it with the feed's other data
export function reduceFeedStatus(status, event) {
  const cleared = { ...status, error: null };
  switch (event.type) {
    case 'restored': {
      const { state, now } = event;
      let next = { ...cleared, halt: state.quote?.halt ?? null };
      if (state.connected) next = withConnection(next, true, state.symbol, state.instrument);
      if (state.health) next = withHealth(next, state.health, now);
      return feedOwned(next) ? { ...next, feedSymbol: asText(state.symbol) } : next;
    }
    case 'connection':
      return withConnection(
        { ...cleared, gateway: event.gateway },
        Boolean(event.connected),
        event.symbol,
        event.instrument,
      );
    case 'health':
      return withHealth(cleared, event.report, event.now);
    case 'connect-asked':
      // The new feed replaces the old one, whose health no longer describes what will be shown.
      return withHealth({ ...cleared, feedSymbol: event.symbol, halt: null }, { state: 'connecting' }, event.now);
    case 'connect-failed':
      return healthIs(status, 'connecting') ? { ...cleared, health: null } : cleared;
    case 'error':
      return { ...status, error: event.text };
    // Quotes come many times a second: one must not wipe a command's error from the line.
    case 'halt':
      return { ...status, halt: event.halt };
    default:
      return status;
  }
}

// The native side's reason for a link that has gone silent; the page counts the silence itself.
const SILENT_LINK = 'no data from the gateway';

// WebKit may hold a timer back to its next aligned second (a window it deems idle): a wake aimed
// at a step could land a second late and skip a number, so it wakes at least this often.
const TICK_MAX_MS = 250;

const secondsLeft = (status, now) => Math.max(0, Math.ceil((status.retryAt - now) / 1000));

// Whatever is wrong, the status also says how old the data on screen is, once it is old.
function troubleText(status, now, age) {
  const reason = asText(status.health.reason);
  const withAge = (text) => (age === null ? text : `${text} \u00b7 ${age}`);
  if (status.health.state === 'stale') {
    return reason === SILENT_LINK && age !== null ? `Stale: ${age}` : withAge(`Stale: ${reason}`);
  }
  const attempt = `attempt ${asText(status.health.attempt)}`;
  const left = secondsLeft(status, now);
  return withAge(`Reconnecting: ${reason} (${left > 0 ? `${attempt}, next try in ${left} s` : `${attempt}\u2026`})`);
}

function statusLine(status, now, age) {
  if (status.error !== null) return null;
  if (healthIs(status, 'connecting')) return { dot: 'stale', text: 'Connecting\u2026' };
  if (healthIs(status, 'stale') || reconnecting(status)) return { dot: 'stale', text: troubleText(status, now, age) };
  // A feed the native side gave up on (a start-up connect among them) says why, as a failed
  // command does.
  if (healthIs(status, 'failed') && !status.connected) {
    return { dot: 'disconnected', text: `Error: ${asText(status.health.reason)}` };
  }
  if (!status.connected) return { dot: 'disconnected', text: 'Disconnected' };
  // A halted stock's feed is still live: the line says the stock does not trade, at its end, which
  // a narrow line keeps.
  const named = asText(status.instrument) || asText(status.symbol);
  const parts = [named || 'Connected', asText(status.gateway), asText(haltStatus(status.halt))].filter(
    (part) => part !== '',
  );
  return { dot: 'connected', text: parts.join(' \u00b7 ') };
}

// What the status shows at `now`, with `age` the words for the data's age (null while fresh) and
// `untilAgeChanges` the ms until they change (null when they never will by themselves):
//   text, dot          the line and its dot's class
//   dimmed             full colour means live, and only that: a feed that is connecting, stale,
//                      reconnecting, failed or stopped shows what it has dimmed
//   owned              the button stops the feed
//   countdown          whole seconds to the next reconnection attempt, or null
//   wakeIn             ms until the line next changes by itself, or null
export function showFeedStatus(status, now, age = null, untilAgeChanges = null) {
  const line = statusLine(status, now, age);
  const text = line === null ? `Error: ${status.error}` : line.text;
  const dot = line === null ? statusLine({ ...status, error: null }, now, age).dot : line.dot;
  const live = status.connected && (status.health === null || status.health.state === 'live');
  const msLeft = status.retryAt - now;
  const counting = reconnecting(status) && msLeft > 0;
  const waits = [];
  if (counting) waits.push(msLeft - (Math.ceil(msLeft / 1000) - 1) * 1000);
  if (untilAgeChanges !== null) waits.push(untilAgeChanges);
  return {
    text,
    dot,
    dimmed: !live,
    owned: feedOwned(status),
    countdown: counting ? secondsLeft(status, now) : null,
    wakeIn: statusTicks(status) && waits.length > 0 ? Math.min(TICK_MAX_MS, ...waits) : null,
  };
}
