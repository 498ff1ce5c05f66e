import { describe, expect, it } from 'vitest';
import { scrollRanges } from './scroll-bars';

describe('plan scroll bar ranges', () => {
  it.each([
    // plan, view, horizontal and vertical range with window
    ['a plan wider than the view', { left: -500, bottom: -100, right: 1500, top: 300 }, { left: 0, bottom: 0, right: 400, top: 200 }, [-500, 1500, 0, 400], [-300, 100, -200, 0]],
    ['a view beyond the plan', { left: 0, bottom: 0, right: 100, top: 100 }, { left: 50, bottom: -50, right: 250, top: 50 }, [0, 250, 50, 250], [-100, 50, -50, 50]],
    ['an empty plan', null, { left: 10, bottom: 20, right: 30, top: 40 }, [10, 30, 10, 30], [-40, -20, -40, -20]],
  ])('for %s', (_what, plan, view, h, v) => {
    const r = scrollRanges(plan, view);
    expect([r.horizontal.minimum, r.horizontal.maximum, r.horizontal.from, r.horizontal.to]).toEqual(h);
    // the vertical bar counts y downwards: the plan's top at its start
    expect([r.vertical.minimum, r.vertical.maximum, r.vertical.from, r.vertical.to]).toEqual(v);
  });
});
