// The tape's marks of the times its feed was not live, as pure state: the feed's health reports
// and the prints go in, the mark to add or to close comes out. Times are the caller's
// (milliseconds since the Unix epoch on the viewer's clock).

const NOT_LIVE = new Set(['stale', 'reconnecting']);

// `printed`: the tape has a print an outage can follow; `open`: the mark of the outage under way.
export const initialTapeLink = Object.freeze({ printed: false, open: null });

// Events: { type: 'print' }, { type: 'health', state, reason, at }. Returns { link, opened,
// closed }: `opened` a new mark { from, to: null, reason } to put on the tape, `closed` the open
// mark with its end. An outage before the first print has nothing to stand between.
export function stepTapeLink(link, event) {
  if (event.type === 'print') return { link: link.printed ? link : { ...link, printed: true } };
  if (event.type !== 'health') return { link };
  if (NOT_LIVE.has(event.state)) {
    if (link.open !== null || !link.printed) return { link };
    const opened = { from: event.at, to: null, reason: event.reason ?? null };
    return { link: { ...link, open: opened }, opened };
  }
  if (event.state === 'live' && link.open !== null) {
    const closed = { ...link.open, to: event.at };
    return { link: { ...link, open: null }, closed };
  }
  return { link };
}
