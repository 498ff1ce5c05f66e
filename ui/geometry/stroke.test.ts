import { describe, expect, it } from 'vitest';
import { makeVec2, type Vec2 } from './vec2';
import { makeVec3 } from './vec3';
import { polygonSignedArea } from './predicates';
import { makeHatchPattern, makeStrokeStyle, withDashes } from './line-style';
import { VectorPath } from './vector-path';
import { fillOutline } from './fill';
import {
  addJoinPolygon,
  circlePolygon,
  dashPolylines2D,
  dashPolylines3D,
  hatchLines,
  hatchLinesAtAngle,
  normalizeDashes,
  strokeOutline,
  strokePolygons,
} from './stroke';
import { COLOR_BLACK } from './color';

const v = makeVec2;
const square10 = [v(0, 0), v(10, 0), v(10, 10), v(0, 10)];

describe('strokes', () => {
  it('gives nothing for a hairline and a dot for a single round-capped point', () => {
    const line = new VectorPath().moveTo(v(0, 0)).lineTo(v(10, 0));
    expect(strokePolygons(line, makeStrokeStyle(COLOR_BLACK, COLOR_BLACK, 0))).toEqual([]);
    const dot = new VectorPath().moveTo(v(3, 4)).lineTo(v(3, 4));
    const polys = strokePolygons(dot, makeStrokeStyle(COLOR_BLACK, COLOR_BLACK, 2, 'round'));
    expect(polys).toHaveLength(1);
    expect(polys[0].length).toBeGreaterThanOrEqual(8);
    expect(polys[0].length).toBeLessThanOrEqual(180);
  });

  it.each<[number, number]>([
    [4, Math.SQRT2],
    [1, 0],
  ])('joins a right angle with miter limit %s', (limit, miterLength) => {
    const out: Vec2[][] = [];
    addJoinPolygon(out, v(0, 0), v(1, 0), v(0, 1), 1, 'miter', limit);
    expect(out).toHaveLength(1);
    if (miterLength > 0) {
      expect(out[0]).toHaveLength(4);
      const tip = out[0].reduce((best, p) =>
        Math.hypot(p.x, p.y) > Math.hypot(best.x, best.y) ? p : best,
      );
      expect(Math.hypot(tip.x, tip.y)).toBeCloseTo(miterLength, 12);
    } else {
      expect(out[0]).toHaveLength(3);
    }
  });

  it('covers a closed square frame with its stroke polygons', () => {
    const path = new VectorPath().moveTo(square10[0]).polylineTo(square10.slice(1)).close();
    const polys = strokePolygons(path, makeStrokeStyle(COLOR_BLACK, COLOR_BLACK, 2));
    for (const p of polys) expect(polygonSignedArea(p)).toBeGreaterThan(0);
    // A frame from 11 x 11 minus 9 x 9 with mitred corners.
    expect(fillOutline(polys).area).toBeCloseTo(12 * 12 - 8 * 8, 9);
    const outline = strokeOutline(path, makeStrokeStyle(COLOR_BLACK, COLOR_BLACK, 2));
    expect(outline.subPaths).toHaveLength(2);
  });

  it('strokes an open line with square caps extending by half the width', () => {
    const path = new VectorPath().moveTo(v(0, 0)).lineTo(v(10, 0));
    const polys = strokePolygons(path, makeStrokeStyle(COLOR_BLACK, COLOR_BLACK, 2, 'square'));
    expect(fillOutline(polys).area).toBeCloseTo(12 * 2, 9);
  });

  it('dashes a stroked line', () => {
    const path = new VectorPath().moveTo(v(0, 0)).lineTo(v(20, 0));
    const style = withDashes(makeStrokeStyle(COLOR_BLACK, COLOR_BLACK, 1), [5, 5]);
    expect(fillOutline(strokePolygons(path, style)).area).toBeCloseTo(10, 9);
  });

  it('approximates circles within the tolerance', () => {
    const c = circlePolygon(v(0, 0), 10, 0.01);
    expect(c.length).toBeGreaterThanOrEqual(8);
    for (let i = 0; i < c.length; i++) {
      const a = c[i];
      const b = c[(i + 1) % c.length];
      expect(10 - Math.hypot((a.x + b.x) / 2, (a.y + b.y) / 2)).toBeLessThanOrEqual(0.0100001);
    }
  });
});

describe('dashes', () => {
  it.each<[number[], number[] | null]>([
    [[5], [5, 5]],
    [
      [-3, 4],
      [0, 4],
    ],
    [[0, 0], null],
    [[], null],
  ])('normalizes %j', (d, n) => {
    expect(normalizeDashes(d)).toEqual(n);
  });

  it('cuts dashes and dots along a polyline', () => {
    const line = [[v(0, 0), v(20, 0)]];
    expect(dashPolylines2D(line, [5]).map((p) => p.map((q) => q.x))).toEqual([
      [0, 5],
      [10, 15],
    ]);
    expect(dashPolylines2D(line, [0, 5]).map((p) => p.map((q) => q.x))).toEqual([
      [5],
      [10],
      [15],
      [20],
    ]);
    expect(dashPolylines2D(line, [5, 5], 2.5).map((p) => p.map((q) => q.x))).toEqual([
      [0, 2.5],
      [7.5, 12.5],
      [17.5, 20],
    ]);
    expect(dashPolylines2D(line, null)).toBe(line);
    // A pattern far finer than the line leaves it solid instead of cutting millions of pieces.
    expect(dashPolylines2D([[v(0, 0), v(1e6, 0)]], [1e-6, 1e-6])).toHaveLength(1);
  });

  it('keeps corners inside a dash and works in 3D', () => {
    const pieces = dashPolylines2D([[v(0, 0), v(3, 0), v(3, 10)]], [6, 2]);
    expect(pieces[0].map((p) => [p.x, p.y])).toEqual([
      [0, 0],
      [3, 0],
      [3, 3],
    ]);
    const p3 = dashPolylines3D([[makeVec3(0, 0, 0), makeVec3(0, 0, 10)]], [4, 1]);
    expect(p3.map((p) => p.map((q) => q.z))).toEqual([
      [0, 4],
      [5, 9],
    ]);
  });
});

describe('hatching', () => {
  it('anchors lines to the origin and counts an end on the line as below it', () => {
    const lines = hatchLinesAtAngle([square10], 0, 2);
    expect(lines.map(([p, q]) => [p.y, p.x, q.x])).toEqual([0, 2, 4, 6, 8].map((y) => [y, 0, 10]));
  });

  it('gives no lines for a spacing that needs more than 10000', () => {
    expect(hatchLinesAtAngle([[v(0, 0), v(100, 0), v(100, 100), v(0, 100)]], 0, 0.001)).toEqual([]);
    expect(hatchLinesAtAngle([square10], 0, 0)).toEqual([]);
  });

  it('adds the second direction for a crossed hatch and clips to holes (even-odd)', () => {
    const hole = [v(4, 4), v(6, 4), v(6, 6), v(4, 6)];
    // Kept off the line positions so that rounding of the rotated direction cannot matter.
    const outer = [v(1, 1), v(11, 1), v(11, 11), v(1, 11)];
    const lines = hatchLines([outer, hole], makeHatchPattern(0, 5, 0, COLOR_BLACK, true));
    const len = lines.reduce((n, [p, q]) => n + Math.hypot(q.x - p.x, q.y - p.y), 0);
    expect(len).toBeCloseTo(2 * (10 + 10 - 2), 9);
  });
});
