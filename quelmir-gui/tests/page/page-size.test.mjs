// The page's size as pure rules: the steps of Ctrl + and Ctrl -, the size a window holds, what is
// taken back from the page's storage, and the wheel's movement counted into steps.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { SIZES, sizeFromStore, sizeShown, stepSize, wheelStep } from '../../src/page-size.js';

test('the steps run from 70 % to 200 %, and one step from between two goes to the nearer side', () => {
  assert.deepEqual([SIZES[0], SIZES.at(-1)], [70, 200]);
  // [from, delta, to]
  const cases = [
    [100, 1, 110],
    [100, -1, 90],
    [200, 1, 200],
    [70, -1, 70],
    // A window that held 157 %: larger is the next step above it, smaller the next below.
    [157, 1, 175],
    [157, -1, 150],
  ];
  assert.deepEqual(
    cases.map(([from, delta]) => stepSize(from, delta)),
    cases.map(([, , to]) => to),
  );
});

test('a window shows the size asked for as far as it holds it, and never less than 100 % for its size', () => {
  // [asked, width, height, shown]
  const cases = [
    [200, 1600, 1000, 200],
    [200, 1400, 600, 200],
    [200, 1100, 700, 157],
    [200, 1920, 400, 133],
    [200, 700, 300, 100],
    [150, 700, 300, 100],
    [100, 700, 300, 100],
    // Smaller than the smallest window the page is laid out for: still 100 %, as before sizes.
    [100, 500, 200, 100],
    [70, 700, 300, 70],
    [70, 500, 200, 70],
  ];
  assert.deepEqual(
    cases.map(([asked, width, height]) => sizeShown(asked, { width, height })),
    cases.map(([, , , shown]) => shown),
  );
});

test('only a step comes back from the store; anything else is 100 %', () => {
  const cases = [
    ['125', 125],
    ['70', 70],
    [null, 100],
    ['', 100],
    ['0', 100],
    ['157', 100],
    ['300', 100],
    ['big', 100],
  ];
  assert.deepEqual(
    cases.map(([text]) => sizeFromStore(text)),
    cases.map(([, size]) => size),
  );
});

test('the wheel steps once a notch, adds up small movements and starts afresh when it turns', () => {
  // Each case: the deltaY of successive events, then the step each one takes.
  const cases = [
    { name: 'a notch of a mouse wheel away from the user enlarges', deltas: [-100], steps: [1] },
    { name: 'a notch towards the user makes smaller', deltas: [100], steps: [-1] },
    { name: 'a long notch is still one step', deltas: [-300, -300], steps: [1, 1] },
    { name: 'small movements add up to a step', deltas: [-20, -20, -20, -20], steps: [0, 0, 1, 0] },
    {
      name: 'a turn drops what the other way had gathered',
      deltas: [-40, 20, 20, 20],
      steps: [0, 0, 0, -1],
    },
  ];
  for (const { name, deltas, steps } of cases) {
    let carried = 0;
    const taken = deltas.map((deltaY) => {
      const turn = wheelStep(carried, deltaY);
      carried = turn.carried;
      return turn.step;
    });
    assert.deepEqual(taken, steps, name);
  }
});
