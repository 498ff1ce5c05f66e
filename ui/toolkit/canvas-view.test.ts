import { describe, expect, it } from 'vitest';
import { isFineWheelDelta, setBitmapSize, wheelGesture } from './canvas-view';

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

describe('canvas bitmap sizes', () => {
  // Every write of a side gives the canvas a new bitmap (and a WebGL canvas new drawing buffers).
  function countingCanvas(width: number, height: number) {
    const writes: string[] = [];
    const size = { width, height };
    const canvas = {
      get width() {
        return size.width;
      },
      set width(v: number) {
        writes.push(`width ${v}`);
        size.width = v;
      },
      get height() {
        return size.height;
      },
      set height(v: number) {
        writes.push(`height ${v}`);
        size.height = v;
      },
    };
    return { canvas: canvas as unknown as HTMLCanvasElement, writes };
  }

  it.each([
    [[1000, 751], [1000, 726], ['height 726']],
    [[1045, 751], [1000, 751], ['width 1000']],
    [
      [300, 150],
      [1045, 751],
      ['width 1045', 'height 751'],
    ],
    [[640, 480], [640, 480], []],
  ])('from %j to %j writes %j', (from, to, expected) => {
    const { canvas, writes } = countingCanvas(from[0]!, from[1]!);
    setBitmapSize(canvas, to[0]!, to[1]!);
    expect(writes).toEqual(expected);
    expect([canvas.width, canvas.height]).toEqual(to);
  });
});
