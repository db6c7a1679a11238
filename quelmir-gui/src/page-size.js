// The page's size: the steps Ctrl + and Ctrl - go through, and the size a window can hold. Pure,
// so that the rules are tested without a browser.

export const SIZES = [70, 80, 90, 100, 110, 125, 150, 175, 200];
export const DEFAULT_SIZE = 100;

// The smallest window the page is laid out for at 100 %: above 100 % a window shows the page at
// most at the size that leaves it this much room, so that no number is ever cut.
const ROOM_AT_100 = { width: 700, height: 300 };

// The next step up (delta 1) or down (delta -1) from `size`, which need not be a step itself; the
// ends of the range stay where they are.
export function stepSize(size, delta) {
  if (delta > 0) return SIZES.find((s) => s > size) ?? SIZES.at(-1);
  return SIZES.findLast((s) => s < size) ?? SIZES[0];
}

// The size shown in a window of `width` by `height` for the size asked for. A window never makes
// the page smaller than 100 %: the smallest window holds that.
export function sizeShown(asked, { width, height }) {
  const holds = Math.floor(100 * Math.min(width / ROOM_AT_100.width, height / ROOM_AT_100.height));
  return Math.min(asked, Math.max(DEFAULT_SIZE, holds));
}

// A size kept from before, or the default for anything that is not one of the steps.
export function sizeFromStore(text) {
  const size = Number(text);
  return text !== null && SIZES.includes(size) ? size : DEFAULT_SIZE;
}

// Wheel movement in pixels towards the next step: a notch of a mouse wheel is one step, a
// touchpad's small movements add up to one, and a turn of direction starts afresh. Returns the step
// to take (1 larger, -1 smaller: the wheel away from the user enlarges, as in a browser, or 0) and
// the movement carried to the next event.
const WHEEL_STEP_PX = 50;
export function wheelStep(carried, deltaY) {
  const total = Math.sign(carried) === -Math.sign(deltaY) ? deltaY : carried + deltaY;
  if (Math.abs(total) < WHEEL_STEP_PX) return { step: 0, carried: total };
  return { step: total < 0 ? 1 : -1, carried: 0 };
}
