// The depth slider and its label: how many levels the native side sends.
import { asText } from './format.js';

export function createDepthControl({ slider, label, send }) {
  const clamp = (value) => Math.min(Number(slider.max), Math.max(Number(slider.min), value));
  slider.addEventListener('input', () => {
    label.textContent = slider.value;
    send('set_depth', { depth: Number(slider.value) });
  });
  return {
    // The slider clamps to its own range; the label keeps the number the native side holds.
    restore(depth) {
      slider.value = String(clamp(Number(depth)));
      label.textContent = asText(depth);
    },
    step(delta) {
      const current = Number(slider.value);
      const next = clamp(current + delta);
      if (next === current) return;
      slider.value = String(next);
      label.textContent = String(next);
      send('set_depth', { depth: next });
    },
  };
}
