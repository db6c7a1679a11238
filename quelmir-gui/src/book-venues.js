// Whether a book's levels come from one venue: a future's book, whose rows name no market maker, or
// whose every level its one exchange quotes. Such a book has nothing to say by venue, so it keeps
// no Exch column and no count of venues. A stock's book whose levels one venue happens to quote
// still names it, as it always did. Levels are { exchanges: [[name, size], ...] }; an empty book
// says nothing either way and keeps the columns.
export function fromOneVenue(bids, asks, future) {
  const names = new Set();
  for (const level of [...bids, ...asks]) {
    for (const [name] of level.exchanges ?? []) names.add(name ?? '');
  }
  return names.size === 1 && (future || names.has(''));
}
