// The side panels: the left toolbar handle's walk through its states, and what windows of
// different widths show of the stored states.

import { describe, expect, it } from 'vitest';
import { LeftToolbarCycle, leftToolbarState, responsivePanels, type LeftToolbarState } from './side-panels';

describe('the left toolbar handle', () => {
  it.each([
    [2, [1, 0, 1, 2, 1, 0]],
    [1, [0, 1, 2, 1, 0, 1]],
    [0, [1, 2, 1, 0, 1, 2]],
  ] as [LeftToolbarState, LeftToolbarState[]][])('from state %i clicks go %j', (start, expected) => {
    const cycle = new LeftToolbarCycle(start);
    expect(expected.map(() => cycle.click())).toEqual(expected);
  });

  it('names the step the next click takes', () => {
    const cycle = new LeftToolbarCycle(2);
    const hints = [cycle.hint().text];
    for (let i = 0; i < 4; i++) {
      cycle.click();
      hints.push(cycle.hint().text);
    }
    expect(hints).toEqual(['Collapse to small toolbar', 'Hide toolbar', 'Show small toolbar', 'Show big toolbar', 'Collapse to small toolbar']);
  });

  it('leads from a state set from outside back through the middle', () => {
    const cycle = new LeftToolbarCycle(2);
    cycle.click(); // small, shrinking
    cycle.state = 2; // a wide window again
    expect([cycle.hint().text, cycle.click(), cycle.click()]).toEqual(['Collapse to small toolbar', 1, 0]);
    cycle.state = 0;
    expect([cycle.click(), cycle.click()]).toEqual([1, 2]);
  });

  it('reads a stored state, anything unknown as the big toolbar', () => {
    expect([0, 1, 2, 3, -1, '1', null].map(leftToolbarState)).toEqual([0, 1, 2, 2, 2, 2, 2]);
  });
});

describe('responsive panels', () => {
  // width, then for the stored states (left, right) what shows
  const cases: [number, LeftToolbarState, boolean, LeftToolbarState, boolean][] = [
    [300, 2, true, 0, false],
    [300, 1, false, 0, false],
    [349, 1, true, 0, false],
    [350, 2, true, 1, false],
    [400, 2, true, 1, false],
    [400, 1, true, 1, false],
    [400, 0, true, 0, false],
    [499, 2, false, 1, false],
    [500, 2, true, 2, false],
    [600, 2, true, 2, false],
    [600, 0, true, 0, false],
    [899, 1, true, 1, false],
    [900, 2, true, 2, true],
    [1000, 2, true, 2, true],
    [1000, 1, false, 1, false],
    [1000, 0, true, 0, true],
  ];
  it.each(cases)('%i px with left %i and right %s shows left %i and right %s', (width, left, right, shownLeft, shownRight) => {
    expect(responsivePanels(width, { left, right })).toEqual({ left: shownLeft, right: shownRight });
  });
});
