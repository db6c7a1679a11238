// The page's keys. Fields that take typed text keep their keys; the page's own keys act
// everywhere else, and the size keys, which type nothing, everywhere.
const TEXT_ENTRY_TYPES = new Set(['text', 'number', 'search']);
const typingIn = (element) => element instanceof HTMLInputElement && TEXT_ENTRY_TYPES.has(element.type);
const plain = (event) => !event.ctrlKey && !event.altKey && !event.metaKey;
const ctrlOnly = (event) => event.ctrlKey && !event.altKey && !event.metaKey;
// Ctrl and these keys size the page, as in a browser; "=" is "+" without Shift.
const SIZE_STEPS = { '+': 1, '=': 1, '-': -1 };

// `symbolOfFeed()` is what the symbol field names again when Escape drops what was typed.
export function listenToKeys({
  symbolInput,
  symbolOfFeed,
  closeWindow,
  toggleHeatmap,
  toggleBookView,
  stepDepth,
  stepSize,
  resetSize,
  tapeViews,
}) {
  document.addEventListener('keydown', (event) => {
    if (ctrlOnly(event) && (event.key in SIZE_STEPS || event.key === '0')) {
      event.preventDefault();
      if (event.key === '0') resetSize();
      else stepSize(SIZE_STEPS[event.key]);
      return;
    }
    if (typingIn(document.activeElement)) {
      if (event.key === 'Escape') {
        if (document.activeElement === symbolInput) symbolInput.value = symbolOfFeed();
        document.activeElement.blur();
      }
      return;
    }
    if (event.key === '/' && plain(event)) {
      // Kept from the field, which takes the focus before the key would type into it.
      event.preventDefault();
      symbolInput.focus();
      symbolInput.select();
    } else if (event.key === 'w' && event.ctrlKey && !event.shiftKey) {
      event.preventDefault();
      closeWindow();
    } else if (event.key === 'h' && plain(event)) {
      toggleHeatmap();
    } else if (event.key === 't' && plain(event)) {
      tapeViews.cycleZone();
    } else if (event.key === 'c' && plain(event)) {
      tapeViews.switchColours();
    } else if (event.key === 'r' && plain(event)) {
      tapeViews.switchSweeps();
    } else if (event.key === 'v' && plain(event)) {
      toggleBookView();
    } else if ((event.key === '+' || event.key === '=') && plain(event)) {
      stepDepth(1);
    } else if (event.key === '-' && plain(event)) {
      stepDepth(-1);
    }
  });
}
