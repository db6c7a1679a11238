// What the account may see, told where it matters (see market-access.js): the venues on hover of
// the book's venue headers, a marker naming the venues without depth, and the words in place of a
// stream IB refused. The other stream keeps running beside them.
import { byId, setHidden, setText, setTitle } from './dom.js';
import { depthRefusal, missingVenues, tapeRefusal, venuesTitle } from './market-access.js';

// The book's two "Exch" headers: the second and the sixth.
const EXCH_HEADERS = '#book-table thead th:nth-child(2), #book-table thead th:nth-child(6)';

function showWords(element, words, title = words) {
  setHidden(element, words === null);
  setText(element, words ?? '');
  setTitle(element, title ?? '');
}

export function createAccessView() {
  const exchHeaders = [...document.querySelectorAll(EXCH_HEADERS)];
  const marker = byId('access-marker');
  const bookRefusal = byId('book-refusal');
  const tapeRefused = byId('tape-refusal');

  return {
    // `access` as the native side sends it, or null for a feed that has said nothing yet.
    show(access) {
      const venues = venuesTitle(access);
      const missing = missingVenues(access);
      for (const th of exchHeaders) {
        setTitle(th, venues);
        th.classList.toggle('exch-missing', missing !== null);
      }
      showWords(marker, missing, missing === null ? null : venues);
      showWords(bookRefusal, depthRefusal(access));
      showWords(tapeRefused, tapeRefusal(access));
    },
  };
}
