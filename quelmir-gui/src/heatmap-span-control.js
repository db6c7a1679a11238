// The heatmap's span: the minutes it shows, picked in the View panel while the heatmap is shown.
import { byId } from './dom.js';

export function createHeatmapSpanControl(heatmap) {
  const label = byId('heatmap-span-label');
  const select = byId('heatmap-span');
  select.addEventListener('change', () => heatmap.setSpan(Number(select.value)));
  heatmap.setSpan(Number(select.value));
  return {
    // Offered only while there is a heatmap to span.
    showWith(heatmapShown) {
      label.hidden = !heatmapShown;
    },
  };
}
