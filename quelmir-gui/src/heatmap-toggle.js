// Whether the heatmap is shown: the box says whether it is wanted, the room in the band whether
// it fits. The native side sends columns only while the panel is shown.
import { byId } from './dom.js';
import { watchHeatmapRoom } from './heatmap-room.js';

export function createHeatmapToggle({ heatmap, mainContent, tasPanel, send }) {
  const checkbox = byId('heatmap-checkbox');
  const note = byId('heatmap-note');
  let hasRoom = false;
  let shown = false;

  function place() {
    const wanted = checkbox.checked;
    note.hidden = !wanted || hasRoom;
    const nowShown = wanted && hasRoom;
    if (nowShown === shown) return;
    shown = nowShown;
    mainContent.classList.toggle('heatmap-shown', shown);
    heatmap.show(shown);
    send('set_heatmap', { shown });
  }

  const set = (on) => {
    checkbox.checked = on;
    place();
  };

  const checkRoom = watchHeatmapRoom(mainContent, tasPanel, (fits) => {
    hasRoom = fits;
    place();
  });
  checkbox.addEventListener('change', () => set(checkbox.checked));

  return { toggle: () => set(!checkbox.checked), placeAgain: checkRoom };
}
