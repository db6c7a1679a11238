// A future's heatmap rows: the step its contract names, or the one learnt from the prices its book
// holds.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { forgetInstrument, learnStepFrom, priceStep, useInstrumentOf } from '../../src/instrument-figures.js';
import { commonStep } from '../../src/price-step.js';

test('the step every gap between the prices is a whole number of, and finer as finer gaps show', () => {
  // [case, prices, decimals, step learnt before, step]
  const cases = [
    ['ES at quarter points', [6012.25, 6012.0, 6011.75, 6012.5, 6012.75], 2, null, 0.25],
    ['a missing level does not double the step', [6012.25, 6011.75, 6011.5], 2, null, 0.25],
    ['gaps of 0.50 and 0.75 share the quarter', [6012.0, 6012.5, 6013.25], 2, null, 0.25],
    ['NQ five-digit prices', [21234.75, 21234.5, 21235.0], 2, null, 0.25],
    ['CL at cents', [71.23, 71.22, 71.25], 2, null, 0.01],
    ['a sixty-fourth of a point', [110.015625, 110.03125, 110.0625], 6, null, 0.015625],
    ['whole points', [5012, 5013, 5015], 0, null, 1],
    ['float noise in the prices is rounded away', [0.1 + 0.2, 0.4, 0.7], 2, null, 0.1],
    ['a finer gap than the step before takes its place', [6012.25, 6012.5], 2, 0.5, 0.25],
    ['a coarser column keeps the step before', [6012.0, 6013.0], 2, 0.25, 0.25],
    ['one price alone teaches nothing new', [6012.25], 2, 0.25, 0.25],
    ['one price alone and nothing before', [6012.25], 2, null, null],
    ['no prices', [], 2, null, null],
    ['prices that are not numbers are left out', [NaN, 6012.25, null, 6012.5], 2, null, 0.25],
  ];
  for (const [name, prices, decimals, before, step] of cases) {
    assert.equal(commonStep(prices, decimals, before), step, name);
  }
});

test('a tick the info gives is the step; without one the book teaches it; a stock keeps its cents', () => {
  const future = (more) => ({ contract_month: '202703', price_decimals: 2, ...more });
  // A book whose levels sit half a point apart: alone it would make rows twice ES's tick.
  const halfPoints = [6012.0, 6012.5, 6013.0, 6011.5];
  // [case, company info, step before the book, step after it]
  const cases = [
    ["the contract's tick", future({ min_tick: 0.25 }), 0.25, 0.25],
    ['no tick given', future({}), null, 0.5],
    ['a tick of zero is none', future({ min_tick: 0 }), null, 0.5],
    ['a negative tick is none', future({ min_tick: -0.25 }), null, 0.5],
    ['a tick that is no number is none', future({ min_tick: '0.25' }), null, 0.5],
    ['a stock with its tick', { long_name: 'APPLE INC', price_decimals: 4, min_tick: 0.01 }, null, null],
  ];
  for (const [name, info, before, after] of cases) {
    forgetInstrument();
    useInstrumentOf(info);
    assert.equal(priceStep(), before, `${name}: before the book`);
    learnStepFrom(halfPoints);
    assert.equal(priceStep(), after, `${name}: after the book`);
  }
});

test('the step says when it changes, and a new feed forgets it', () => {
  forgetInstrument();
  assert.equal(useInstrumentOf({ contract_month: '202703', price_decimals: 2 }), true, 'a future');
  assert.equal(learnStepFrom([6012.0, 6012.5]), true, 'learnt from the book');
  assert.equal(learnStepFrom([6013.0, 6014.0]), false, 'a coarser column');
  assert.equal(useInstrumentOf({ contract_month: '202703', price_decimals: 2, min_tick: 0.25 }), true, 'its tick');
  assert.equal(useInstrumentOf({ contract_month: '202703', price_decimals: 2, min_tick: 0.25 }), false, 'the same');
  assert.equal(learnStepFrom([6012.0, 6012.1]), false, 'the tick outranks the book');
  forgetInstrument();
  assert.equal(priceStep(), null);
  useInstrumentOf({ contract_month: '202703', price_decimals: 2 });
  assert.equal(priceStep(), null, 'nothing learnt from the feed before');
});
