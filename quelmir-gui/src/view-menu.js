// The toolbar's View button and its panel of the book's, the tape's and the window's views, so
// that the status keeps the toolbar's room in a narrow window. Each view keeps its key whether the
// panel is open or not; a click elsewhere or Escape closes it, as a menu does.
import { byId } from './dom.js';

export function createViewMenu() {
  const menu = byId('view-menu');
  document.addEventListener('pointerdown', (event) => {
    if (menu.open && !menu.contains(event.target)) menu.open = false;
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && menu.open) menu.open = false;
  });
}
