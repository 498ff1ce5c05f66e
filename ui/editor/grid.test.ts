import { describe, expect, it } from 'vitest';
import { Color } from '../geometry/color';
import { LineBuffer } from './decorations';
import { drawnGridStep, gridCoordinates, roundToGrid, viewRectOf, writeGridLines, writeGuidelineLines } from './grid';

describe('the drawn grid step', () => {
  it.each([
    // spacing, pixels per mm, drawn step
    [[10, 10], 0.3, [100, 100]],
    [[10, 10], 1, [10, 10]],
    [[10, 10], 0.99, [100, 100]],
    [[10, 10], 0.001, [10000, 10000]],
    // the finer axis decides for both
    [[100, 5], 0.5, [1000, 50]],
    [[2.5, 2.5], 4, [2.5, 2.5]],
  ])('of a spacing %j at %f px/mm is %j', (spacing, ppm, step) => {
    expect(drawnGridStep({ x: spacing[0], y: spacing[1] }, ppm)).toEqual({ x: step[0], y: step[1] });
  });

  it.each([
    [0, 10, 1],
    [10, -1, 1],
    [10, 10, 0],
    [10, 10, NaN],
    [1e300, 1e300, 1e-300],
  ])('draws nothing for spacing (%f, %f) at %f px/mm', (x, y, ppm) => {
    expect(drawnGridStep({ x, y }, ppm)).toBeNull();
  });
});

describe('grid and guideline lines', () => {
  it('covers the view from the multiple before its start', () => {
    expect(gridCoordinates(-25, 25, 10)).toEqual([-30, -20, -10, 0, 10, 20]);
    expect(gridCoordinates(0, 20, 10)).toEqual([0, 10, 20]);
    const rect = viewRectOf({ x: 0, y: 0 }, 500, 300, 10);
    expect(rect).toEqual({ left: -25, bottom: -15, right: 25, top: 15 });
    const out = new LineBuffer();
    writeGridLines(rect, { x: 10, y: 10 }, out);
    // 6 vertical lines (-30..20), 4 horizontal (-20..10)
    expect(out.count).toBe(10);
    const first = [...out.positions.subarray(0, 6)];
    expect(first).toEqual([-30, -20, 0, -30, 15, 0]);
    expect([...out.colors.subarray(0, 4)].map((v) => +v.toFixed(3))).toEqual([0.8, 0.8, 0.8, 1]);
  });

  it('draws guidelines across the view in their colours', () => {
    const out = new LineBuffer();
    const red = new Color(1, 0, 0, 1);
    const blue = new Color(0, 0, 1, 1);
    writeGuidelineLines(
      [
        { color: red, offset: 7, horizontal: false },
        { color: blue, offset: -3, horizontal: true },
      ],
      { left: -25, bottom: -15, right: 25, top: 15 },
      out,
    );
    expect([...out.positions.subarray(0, 12)]).toEqual([7, -15, 0, 7, 15, 0, -25, -3, 0, 25, -3, 0]);
    expect([...out.colors.subarray(8, 12)]).toEqual([0, 0, 1, 1]);
  });

  it('rounds offsets to the spacing', () => {
    expect(roundToGrid(14.9, 10)).toBe(10);
    expect(roundToGrid(15.1, 10)).toBe(20);
    expect(roundToGrid(15.1, 0)).toBe(15.1);
  });
});
