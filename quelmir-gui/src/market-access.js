// What the account may see, as the window tells it: the venues of IB's latest notice of them, the
// venues it needs permissions for, and the words for a stream IB refused. Pure.
import { asText } from './format.js';

const names = (list) => (Array.isArray(list) ? list.map(asText).filter((name) => name !== '') : []);

// The hover of the book's venue headers: one line per kind of venue; empty before IB has named them.
export function venuesTitle(access) {
  const venues = access?.venues;
  if (!venues) return '';
  return [
    ['Depth', venues.depth],
    ['Top of book only', venues.top],
    ['Needs permissions', venues.need_permissions],
  ]
    .filter(([, list]) => names(list).length > 0)
    .map(([kind, list]) => `${kind}: ${names(list).join(', ')}`)
    .join('\n');
}

// The marker of venues whose depth the account lacks; null when it lacks none.
export function missingVenues(access) {
  const missing = names(access?.venues?.need_permissions);
  return missing.length === 0 ? null : `No depth: ${missing.join(', ')}`;
}

const refusal = (what, reason) => {
  const text = asText(reason);
  return text === '' ? `${what} refused by IB` : `${what} refused by IB: ${text}`;
};

// The words in place of a refused stream's rows; null while IB sends it.
export const depthRefusal = (access) => (access?.depth === 'refused' ? refusal('Depth', access.depth_reason) : null);

export const tapeRefusal = (access) => (access?.tape === 'refused' ? refusal('Trades', access.tape_reason) : null);
