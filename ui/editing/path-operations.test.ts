import { describe, expect, it } from 'vitest';
import { PlacedElement } from '../document/element';
import { pointInPath } from '../geometry/path-boolean';
import { Pose } from '../geometry/pose';
import { parseSvgPathData, toSvgPathData } from '../geometry/svg-path-data';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { drawingModel, elementFromText } from '../editor/testing/drawing-fixture';
import { Path } from '../elements/path';
import { Polygon } from '../track/segments';
import {
  booleanOfPaths,
  canStrokeToPath,
  combinePaths,
  outlineToPolygonPoints,
  pathsToPolygons,
  polygonsToPaths,
  regularPolygonCorners,
  splitPath,
  strokeToPath,
} from './path-operations';

const model = drawingModel();
const path = (data: string, attrs = '', at = new Vec3()) => {
  const p = elementFromText(`<Path id="9" path="${data}" ${attrs}/>`, model.context) as Path;
  p.pose = new Pose(at);
  return p;
};
const CIRCLE = 'M80 50A30 30 0 1 1 20 50A30 30 0 1 1 80 50Z';

describe('path booleans', () => {
  it('subtract (keep B) replaces only the square by the square minus the circle', () => {
    const square = path('M0 0L60 0L60 60L0 60Z');
    const circle = path(CIRCLE);
    const r = booleanOfPaths([square, circle], 'difference', true)!;
    expect(r.sources).toEqual([square]);
    const inside = (x: number, y: number) => pointInPath(r.result.path, new Vec2(x, y)).inside;
    expect(inside(10, 10)).toBe(true);
    // Inside the circle and the square: cut away; inside the circle only: never part of A.
    expect(inside(45, 47)).toBe(false);
    expect(inside(70, 47)).toBe(false);
    expect(r.result.family()).toBeUndefined();
    expect(booleanOfPaths([square, circle], 'difference', false)!.sources).toEqual([square, circle]);
  });

  it('carries B into the frame of A', () => {
    const a = path('M0 0L100 0L100 100L0 100Z');
    // The same square placed 50 to the right: the union spans 0..150 in A's frame.
    const b = path('M0 0L100 0L100 100L0 100Z', '', new Vec3(50, 0, 0));
    const r = booleanOfPaths([a, b], 'union', false)!;
    const box = r.result.path.bounds();
    expect([box.lower.x, box.higher.x]).toEqual([0, 150]);
  });
});

describe('stroke to path', () => {
  it.each([
    // A path 1000 wide: the width must be at least 1.
    ['width at the threshold', 'width="1"', true],
    ['width below the threshold', 'width="0.999"', false],
    ['no width', 'width="0"', false],
  ])('%s', (_name, attrs, offered) => {
    const p = path('M0 0L1000 0L1000 10', attrs);
    expect(canStrokeToPath(p)).toBe(offered);
  });

  it('fills the outline with the stroke colour and drops the stroke', () => {
    const p = path('M0 0L100 0', 'width="4"');
    const stroke = p.color!.clone();
    const out = strokeToPath(p)!;
    expect(out.fillColor).toEqual(stroke);
    expect(out.lineStyle.lineWidth).toBe(0);
    expect(out.color!.isVisible()).toBe(false);
    const box = out.path.bounds();
    expect(box.higher.y - box.lower.y).toBeCloseTo(4, 6);
  });
});

describe('combining, splitting and converting', () => {
  it('combines paths into the first one\'s frame and splits them again', () => {
    const a = path('M0 0L10 0', 'width="2"');
    const b = path('M0 0L0 10', 'width="5"', new Vec3(100, 0, 0));
    const c = combinePaths([a, b])!;
    expect(toSvgPathData(c.path, true)).toBe('M0,0H10 M100,0V10');
    expect(c.lineStyle.lineWidth).toBe(2);
    expect(splitPath(c).map((p) => toSvgPathData(p.path, true))).toEqual(['M0,0H10', 'M100,0V10']);
    expect(splitPath(a)).toEqual([]);
  });

  it('turns a closed outline into a closed polygon without the repeated point, and back', () => {
    expect(outlineToPolygonPoints([new Vec2(0, 0), new Vec2(10, 0), new Vec2(10, 10), new Vec2(0, 0.00005)]).closed).toBe(true);
    const p = path('M0 0L100 0L100 50L0 50Z', 'thickness="20"');
    const { results } = pathsToPolygons([p]);
    expect(results).toHaveLength(1);
    const poly = results[0];
    expect(poly.closed).toBe(true);
    expect(poly.height).toBe(20);
    expect(poly.points.map((q) => [q.x, q.y])).toEqual([[0, 0], [100, 0], [100, 50], [0, 50]]);
    const back = polygonsToPaths([poly]).results[0];
    expect(toSvgPathData(back.path, true)).toBe('M0,0H100V50H0z');
    expect(back.thickness).toBe(20);
  });

  it('ignores elements of other kinds', () => {
    expect(pathsToPolygons([new Polygon() as PlacedElement]).results).toEqual([]);
    expect(combinePaths([path('M0 0L1 0')])).toBeNull();
  });
});

describe('regular polygons', () => {
  it.each([
    ['half a circle with 5 corners ends at 180°', Math.PI, 5, 180],
    ['a full circle of 4 corners stops short of 360°', 2 * Math.PI, 4, 270],
  ])('%s', (_name, arc, corners, lastDeg) => {
    const pts = regularPolygonCorners({ radius: 100, arc, corners });
    expect(pts).toHaveLength(corners);
    expect(pts[0].x).toBeCloseTo(100, 9);
    const last = pts[pts.length - 1];
    const a = (Math.atan2(last.y, last.x) * 180) / Math.PI;
    expect((a + 360) % 360).toBeCloseTo(lastDeg, 9);
    expect(Math.hypot(last.x, last.y)).toBeCloseTo(100, 9);
  });
});
