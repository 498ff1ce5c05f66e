import { describe, expect, it } from 'vitest';
import { isFineWheelDelta, wheelGesture } from './canvas-view';

describe('wheel gestures', () => {
  const at = { x: 10, y: 20 };
  it.each([
    [120, false, true],
    [4.5, true, false],
    [-30, true, false],
    [-100, false, true],
  ])('delta %d is fine: %s (zooms when wheel zooming: %s)', (dy, fine, zooms) => {
    expect(isFineWheelDelta(dy)).toBe(fine);
    const g = wheelGesture(0, dy, false, true, 1, true, at);
    expect(g.zoom === undefined).toBe(zooms);
  });

  it('pans by 5 units per delta over the scale, flipped with y up, and zooms with Ctrl', () => {
    expect(wheelGesture(2, 4.5, false, true, 2, true, at).pan).toEqual({ x: -5, y: 11.25 });
    expect(wheelGesture(2, 4.5, false, true, 2, false, at).pan).toEqual({ x: -5, y: -11.25 });
    expect(wheelGesture(0, 120, false, false, 1, true, at).zoom).toBe(1);
    const ctrl = wheelGesture(0, 3, true, false, 1, true, at);
    expect([ctrl.zoom, ctrl.wheelDelta, ctrl.center]).toEqual([undefined, 3, at]);
  });
});
