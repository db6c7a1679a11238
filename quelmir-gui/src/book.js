// The book: each snapshot's levels written into the rows on screen, and which level a cell shows.
// By venue a level takes a row for each venue quoting it; by price one row holds its total and how
// many venues quote it. A book from one venue (see book-venues.js) takes one row a level either way,
// and gives its venue columns' room to the prices and sizes.
import { asText, exchangeName } from './format.js';
import { formatPrice } from './instrument-figures.js';

// A level's total as a share of the largest level on screen, for its bar.
function barWidth(level, largest) {
  if (!level || !(largest > 0) || !(level.total_size > 0)) return null;
  return `${Math.min(100, (100 * level.total_size) / largest)}%`;
}

// What traded at a level against the most traded level on screen: a thin line under its price,
// the bought part first from the middle of the book, the rest beyond it.
function tradedLine(level, largestTraded) {
  if (!level || !(largestTraded > 0) || !(level.traded > 0)) return null;
  const share = (value) => `${Math.min(100, (100 * Math.max(0, value)) / largestTraded).toFixed(1)}% 0.125rem`;
  return `${share(level.bought)}, ${share(level.traded)}`;
}

// Whether size came or left at a level lately by more than half of what it holds now.
function flowMark(level) {
  if (!level || !(level.total_size > 0)) return '';
  const half = level.total_size / 2;
  const added = Number(level.added);
  const pulled = Number(level.pulled);
  if (pulled > half && pulled >= added) return ' flow-pulled';
  if (added > half) return ' flow-stacked';
  return '';
}

const largestTradedOf = (levels) => levels.reduce((most, level) => Math.max(most, Number(level.traded) || 0), 0);

// The book's columns, left to right, by venue and by price.
const CELL_CLASSES = {
  venue: ['bid-size', '', 'bid-price', '', 'ask-price', '', 'ask-size'],
  price: ['bid-size', 'venue-count', 'bid-price', '', 'ask-price', 'venue-count', 'ask-size'],
};
const BAR_COLUMNS = [0, 6];
const PRICE_COLUMNS = [2, 4];

// The rows a level takes, as [size, venue] texts for each side.
function venueRows(bid, ask) {
  const bidPairs = bid ? bid.exchanges : [];
  const askPairs = ask ? ask.exchanges : [];
  const texts = (pair) => (pair ? [asText(pair[1]), exchangeName(pair[0])] : ['', '']);
  return Array.from({ length: Math.max(bidPairs.length, askPairs.length, 1) }, (_, s) => [
    texts(bidPairs[s]),
    texts(askPairs[s]),
  ]);
}

function priceRow(bid, ask) {
  const texts = (level) => (level ? [asText(level.total_size), String(level.exchanges.length)] : ['', '']);
  return [[texts(bid), texts(ask)]];
}

function newBookRow(classes) {
  const tr = document.createElement('tr');
  for (const className of classes) {
    const td = document.createElement('td');
    if (className) td.className = className;
    tr.append(td);
  }
  return {
    tr,
    shade: '',
    texts: classes.map(() => ''),
    bars: [null, null],
    lines: [null, null],
    marks: ['', ''],
  };
}

// Sets a cell's one inline style, the background's size; a cell without it carries no style
// attribute.
function writeBackgroundSize(td, size) {
  if (size === null) td.removeAttribute('style');
  else td.style.setProperty('background-size', size);
}

function writeBookRow(row, classes, shade, texts, bars, lines, marks) {
  if (row.shade !== shade) row.tr.className = row.shade = shade;
  for (let c = 0; c < texts.length; c++) {
    if (row.texts[c] !== texts[c]) row.tr.cells[c].textContent = row.texts[c] = texts[c];
  }
  for (let b = 0; b < bars.length; b++) {
    if (row.bars[b] !== bars[b]) {
      writeBackgroundSize(row.tr.cells[BAR_COLUMNS[b]], bars[b] === null ? null : `${bars[b]} 100%`);
      row.bars[b] = bars[b];
    }
    const priceCell = row.tr.cells[PRICE_COLUMNS[b]];
    if (row.lines[b] !== lines[b]) {
      writeBackgroundSize(priceCell, lines[b]);
      row.lines[b] = lines[b];
    }
    if (row.marks[b] !== marks[b]) {
      priceCell.className = classes[PRICE_COLUMNS[b]] + marks[b];
      row.marks[b] = marks[b];
    }
  }
}

// Cells 0-2 of a row are the bid's, 4-6 the ask's; the separator belongs to neither.
const sideOfColumn = (column) => (column < 3 ? 'bid' : column > 3 ? 'ask' : null);

export function createBook(body) {
  // Rows on screen, top first, each with what was last written into it, so that a snapshot costs
  // only the cells it changes and no DOM read.
  const bookRows = [];
  // Which level each row on screen shows; rewritten with every snapshot.
  const levelOfRow = new WeakMap();
  let view = 'venue';
  const table = body.closest('table');

  // Each snapshot rewrites the book in one synchronous pass: the rows it needs are written over the
  // rows on screen (only the cells that differ), new rows are added at once and leftover rows
  // removed, all before the page can draw again, so no frame can show a mix of two snapshots and
  // no stale row stays.
  function render(bids, asks, largest, oneVenue) {
    table.classList.toggle('one-venue', oneVenue);
    const largestTraded = Math.max(largestTradedOf(bids), largestTradedOf(asks));
    let used = 0;
    const added = document.createDocumentFragment();
    const levels = Math.max(bids.length, asks.length);
    const classes = CELL_CLASSES[view];
    for (let i = 0; i < levels; i++) {
      const bid = bids[i];
      const ask = asks[i];
      const shade = i % 2 === 0 ? 'level-even' : 'level-odd';
      const rows = view === 'price' || oneVenue ? priceRow(bid, ask) : venueRows(bid, ask);
      rows.forEach(([[bidSize, bidVenue], [askSize, askVenue]], s) => {
        if (used === bookRows.length) {
          bookRows.push(newBookRow(classes));
          added.append(bookRows[used].tr);
        }
        const row = bookRows[used++];
        levelOfRow.set(row.tr, i);
        // The bars stand on the level's first row, beside its price.
        writeBookRow(
          row,
          classes,
          shade,
          [
            bidSize,
            bidVenue,
            s === 0 && bid ? formatPrice(bid.price) : '',
            '\u2502',
            s === 0 && ask ? formatPrice(ask.price) : '',
            askVenue,
            askSize,
          ],
          [s === 0 ? barWidth(bid, largest) : null, s === 0 ? barWidth(ask, largest) : null],
          [s === 0 ? tradedLine(bid, largestTraded) : null, s === 0 ? tradedLine(ask, largestTraded) : null],
          [s === 0 ? flowMark(bid) : '', s === 0 ? flowMark(ask) : ''],
        );
      });
    }
    if (added.childElementCount > 0) body.append(added);
    while (bookRows.length > used) bookRows.pop().tr.remove();
  }

  return {
    render,
    // 'venue' or 'price'; the rows on screen go, since their cells' classes are the view's.
    setView(next) {
      if (next === view) return;
      view = next;
      while (bookRows.length > 0) bookRows.pop().tr.remove();
    },
    // The level a cell of the book shows, as { side, index }, or null for none.
    levelAt(td) {
      const index = td ? levelOfRow.get(td.parentElement) : undefined;
      const side = td ? sideOfColumn(td.cellIndex) : null;
      return index === undefined || side === null ? null : { side, index };
    },
  };
}
