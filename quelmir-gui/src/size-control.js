// The page's size: the control in the View panel, Ctrl with the wheel, and the root font
// size that every length of the style sheet but the hairlines follows. The size asked for is
// kept in the page's local storage, so a reload keeps it.
import { byId, setHidden, setText, setTitle } from './dom.js';
import { DEFAULT_SIZE, sizeFromStore, sizeShown, stepSize, wheelStep } from './page-size.js';

const STORE_KEY = 'quelmir.page-size';

// Storage may be refused (a private origin); the size then lasts as long as the page.
function stored() {
  try {
    return sizeFromStore(localStorage.getItem(STORE_KEY));
  } catch {
    return DEFAULT_SIZE;
  }
}

function store(size) {
  try {
    localStorage.setItem(STORE_KEY, String(size));
  } catch {
    // Kept for this page only.
  }
}

// `onChange()` runs after the page has taken a new size.
export function createSizeControl({ onChange }) {
  const value = byId('size-value');
  const note = byId('size-note');
  const root = document.documentElement;
  let asked = stored();
  let shown = null;

  function apply() {
    const now = sizeShown(asked, { width: window.innerWidth, height: window.innerHeight });
    setText(value, `${now} %`);
    setHidden(note, now === asked);
    setTitle(note, `The window holds the page at ${now} % at most: ${asked} % in a larger window`);
    if (now === shown) return;
    shown = now;
    // An ordinary property, not a custom one: see dom.js.
    root.style.setProperty('font-size', `${(16 * now) / 100}px`);
    onChange();
  }

  function ask(size) {
    asked = size;
    store(asked);
    apply();
  }
  // Smaller goes from the size on screen, so that it always shows at once; larger from the size
  // asked for, which a window too small for it keeps for when it is larger.
  const step = (delta) => ask(stepSize(delta > 0 ? asked : shown, delta));

  byId('size-smaller').addEventListener('click', () => step(-1));
  byId('size-larger').addEventListener('click', () => step(1));
  let carried = 0;
  document.addEventListener(
    'wheel',
    (event) => {
      if (!event.ctrlKey) return;
      // Neither scrolled nor zoomed by the engine.
      event.preventDefault();
      const lines = event.deltaMode === WheelEvent.DOM_DELTA_LINE;
      const turned = wheelStep(carried, lines ? event.deltaY * 40 : event.deltaY);
      carried = turned.carried;
      if (turned.step !== 0) step(turned.step);
    },
    { passive: false },
  );
  window.addEventListener('resize', apply);
  apply();

  return { step, reset: () => ask(DEFAULT_SIZE) };
}
