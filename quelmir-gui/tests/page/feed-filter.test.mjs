// Which feed's events the page draws, as pure state: feeds numbered by the native side in order,
// and the user leaving the current one for another before the native side has heard of it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createFeedFilter } from '../../src/feed-filter.js';

// Each step is an event of feed N (a number) or 'leave' (the user asks for another feed); the
// answer of every event in turn.
function run(steps) {
  const feeds = createFeedFilter();
  const answers = [];
  for (const step of steps) {
    if (step === 'leave') feeds.leave();
    else answers.push(feeds.admits(step));
  }
  return answers;
}

const cases = [
  { name: 'one feed throughout', steps: [1, 1, 1], admitted: [true, true, true] },
  {
    name: 'a switch: what the old feed still sends after the user left it is dropped',
    steps: [1, 1, 'leave', 1, 1, 2, 1, 2],
    admitted: [true, true, false, false, true, false, true],
  },
  {
    name: 'a reconnect: the next feed takes over, the old one is done',
    steps: [1, 2, 1, 2],
    admitted: [true, true, false, true],
  },
  {
    name: 'the first event heard may be of any feed (a page loaded late)',
    steps: [5, 4, 5],
    admitted: [true, false, true],
  },
  { name: 'leaving before any feed was heard of', steps: ['leave', 1, 2], admitted: [true, true] },
  {
    name: 'two quick switches: the middle feed shows until the last one speaks',
    steps: [1, 'leave', 'leave', 1, 2, 3, 2, 3],
    admitted: [true, false, true, true, false, true],
  },
  {
    name: 'an event without a feed number is never drawn',
    steps: [1, undefined, null, 1.5, '2', 1],
    admitted: [true, false, false, false, false, true],
  },
];

for (const { name, steps, admitted } of cases) {
  test(name, () => assert.deepEqual(run(steps), admitted));
}
