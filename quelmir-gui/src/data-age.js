// How old the data on screen is: when the current feed's last snapshot or trade arrived, and the
// words the status adds for it while the feed is not live. The page's clock counts, so the words
// move on each second with no message arriving.

// Data younger than this is still arriving: the feed's health, not its age, is the news.
const SHOWN_FROM_MS = 2000;

// The time of day as the tape writes its trades: UTC, to the second.
const timeOfDay = (wallMs) => new Date(wallMs).toISOString().slice(11, 19);

export function createDataAge() {
  // performance.now() and Date.now() of the last arrival; null while this feed has sent nothing.
  let arrivedAt = null;
  let arrivedWall = null;
  const age = () => performance.now() - arrivedAt;

  return {
    arrived() {
      arrivedAt = performance.now();
      arrivedWall = Date.now();
    },
    // A new feed: the data of the one before says nothing about it.
    forget() {
      arrivedAt = null;
      arrivedWall = null;
    },
    // "last update 14:02:31 · no data for 47 s", or null while the data is fresh or there is none.
    // The count comes last: a narrow status keeps its end.
    words() {
      if (arrivedAt === null || age() < SHOWN_FROM_MS) return null;
      return `last update ${timeOfDay(arrivedWall)} \u00b7 no data for ${Math.floor(age() / 1000)} s`;
    },
    // Milliseconds until words() changes; null when it never will by itself.
    untilChange() {
      if (arrivedAt === null) return null;
      return age() < SHOWN_FROM_MS ? SHOWN_FROM_MS - age() : 1000 - (age() % 1000);
    },
  };
}
