// The status line, the connect button's face and the dimming of what is not live: the feed's
// status (see feed-status.js) drawn, and woken while it changes with the clock.
import { createDataAge } from './data-age.js';
import { feedOwned, initialFeedStatus, reduceFeedStatus, showFeedStatus, statusTicks } from './feed-status.js';
import { setText } from './dom.js';

export function createStatusLine({ dot, text, button, dimmable }) {
  let status = initialFeedStatus;
  let timer = null;
  const dataAge = createDataAge();

  function render() {
    const shown = showFeedStatus(status, performance.now(), dataAge.words(), dataAge.untilChange());
    dot.className = shown.dot;
    setText(text, shown.text);
    button.textContent = shown.owned ? 'Disconnect' : 'Connect';
    button.classList.toggle('connected', shown.owned);
    // What is on screen may be minutes old: the book, the tape and the footer's figures from them
    // stay dimmed until the feed is live.
    for (const element of dimmable) element.classList.toggle('feed-stale', shown.dimmed);
    schedule(shown.wakeIn);
  }

  // While the feed is not live the status moves with the clock, never waiting for a message: the
  // seconds to the next try count down to the attempt, the age of the data counts up.
  function schedule(wakeIn) {
    clearTimeout(timer);
    timer = wakeIn === null ? null : setTimeout(render, wakeIn);
  }

  // A long status shows only its end; the whole of whatever it says is on hover.
  new MutationObserver(() => {
    text.title = text.textContent;
  }).observe(text, { childList: true, characterData: true, subtree: true });

  function dispatch(event) {
    status = reduceFeedStatus(status, event);
    render();
  }

  return {
    dispatch,
    owned: () => feedOwned(status),
    feedSymbol: () => status.feedSymbol,
    // Data that arrives while the feed is not live ends the count of its age, at once.
    dataArrived() {
      const ageShown = dataAge.words() !== null;
      dataAge.arrived();
      if (!statusTicks(status)) return;
      if (ageShown) render();
      else schedule(showFeedStatus(status, performance.now(), null, dataAge.untilChange()).wakeIn);
    },
    // A new feed: the data of the one before says nothing about its age.
    forgetData: () => dataAge.forget(),
    // The halt of the feed's latest quote (null for none); quotes repeat it many times a second.
    showHalt(halt) {
      if (status.halt !== halt) dispatch({ type: 'halt', halt });
    },
  };
}
