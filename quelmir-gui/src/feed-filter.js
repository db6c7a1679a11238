// Which feed's events the page draws. Every event comes with the number of the feed that sent it,
// and the native side numbers each connect, reconnect and disconnect afresh, in order. An event of
// a feed older than the newest one heard of is of a feed that has stopped: what it still had on its
// way (a trade the native pacing held, a snapshot already sent) must not be drawn as the next
// feed's. And from the moment the user asks for another feed, the page draws nothing of the feeds
// it has heard of so far, though the native side has not even received the request yet.
export function createFeedFilter() {
  // The newest feed heard of, and the oldest whose events may still be drawn.
  let newest = 0;
  let oldestDrawn = 0;
  return {
    // Whether an event of `feed` may be drawn. An event of a feed never heard of before makes that
    // feed the newest.
    admits(feed) {
      if (!Number.isSafeInteger(feed) || feed < oldestDrawn || feed < newest) return false;
      newest = feed;
      return true;
    },
    // The user starts another feed: only a feed the native side numbers after this may be drawn.
    leave() {
      oldestDrawn = newest + 1;
    },
  };
}
