// The tape's views, as the View panel's controls and the keys switch them: the zone of its times
// (t), its colours by the tick or by where a print hit (c), and one row a sweep (r). The window
// opens on UTC and the tick's colours, one row a print.
import { byId } from './dom.js';
import { nextTapeZone } from './tape-clock.js';

const ZONE_NAMES = { utc: 'UTC', exchange: 'Exch', local: 'Local' };

export function createTapeViews(onChange) {
  const zoneButton = byId('tape-zone-btn');
  const hitCheckbox = byId('tape-hit-checkbox');
  const sweepsCheckbox = byId('tape-sweeps-checkbox');
  let zone = 'utc';

  const tell = () => onChange({ zone, colours: hitCheckbox.checked ? 'hit' : 'tick', sweeps: sweepsCheckbox.checked });

  function cycleZone() {
    zone = nextTapeZone(zone);
    zoneButton.textContent = ZONE_NAMES[zone];
    tell();
  }

  const flip = (checkbox) => {
    checkbox.checked = !checkbox.checked;
    tell();
  };

  zoneButton.addEventListener('click', cycleZone);
  hitCheckbox.addEventListener('change', tell);
  sweepsCheckbox.addEventListener('change', tell);

  return {
    cycleZone,
    switchColours: () => flip(hitCheckbox),
    switchSweeps: () => flip(sweepsCheckbox),
  };
}
