// The book's view: by venue (a row for each venue's quote, what the window opens with) or by price
// (a row for each price level). The box in the View panel and the `v` key switch it.
import { byId } from './dom.js';

export function createBookViewControl(onChange) {
  const checkbox = byId('by-price-checkbox');
  const view = () => (checkbox.checked ? 'price' : 'venue');
  checkbox.addEventListener('change', () => onChange(view()));
  return {
    view,
    toggle() {
      checkbox.checked = !checkbox.checked;
      onChange(view());
    },
  };
}
