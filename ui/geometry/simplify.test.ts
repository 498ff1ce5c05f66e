import { describe, expect, it } from 'vitest';
import { Vec2 } from './vec2';
import { Vec3 } from './vec3';
import { cleanPolyline, convexHull, isSelfIntersecting, regularPolygonPoints, removeDuplicatePoints, removeSmallLoops, simplifyPolyline } from './simplify';
import {
  pointInTriangle2DTolerant,
  segmentTriangleIntersection,
  triangleInteriorsIntersect,
  triangleOverlapArea,
  trianglesIntersect,
  planeCutPoints,
} from './triangle-predicates';
import { Triangle3 } from './triangle3';
import { planeFromPointNormal } from './plane';
import { clippedInterval, segmentContactParameters, segmentHitParameters, segmentsCross, pointInLoopsEvenOdd, signedDistanceToLine } from './predicates';

const P = (pts: number[][]): Vec2[] => pts.map(([x, y]) => new Vec2(x, y));
const v = (x: number, y: number, z: number): Vec3 => new Vec3(x, y, z);

describe('polyline simplification', () => {
  it('a straight run keeps only its ends', () => {
    const pts = Array.from({ length: 100 }, (_, i) => new Vec2(i * 0.5, 0));
    expect(simplifyPolyline(pts)).toEqual([pts[0], pts[99]]);
  });
  it('the relative tolerance scales with the smaller box side', () => {
    // Box 1000 x 10 with relative 0.002: the tolerance is 0.02, so 0.019 goes and 0.021 stays.
    const pts = P([[0, 0], [100, 0.019], [200, 0], [300, 0.021], [400, 0], [1000, 0], [1000, 10]]);
    const keep = (r: Vec2[]): number[] => r.map((p) => pts.indexOf(p));
    expect(keep(simplifyPolyline(pts, { relative: 0.002 }))).toEqual([0, 3, 5, 6]);
    expect(keep(simplifyPolyline(pts, { relative: 0.002, absolute: 1 }))).toEqual([0, 3, 5, 6]);
    expect(keep(simplifyPolyline(pts, 0.002, 0.005))).toEqual([0, 1, 2, 3, 4, 5, 6]);
    expect(keep(simplifyPolyline(pts, { absolute: 0.02 }))).toEqual([0, 3, 5, 6]);
  });
  it('without a tolerance only points on the segment go', () => {
    const pts = P([[0, 0], [1, 0], [2, 0], [2, 1]]);
    expect(simplifyPolyline(pts)).toEqual(pts.filter((_, i) => i !== 1));
    expect(simplifyPolyline([])).toEqual([]);
  });
  it.each([1e-3, 1e3])('keeps the same points at scale %f', (s) => {
    const pts = Array.from({ length: 60 }, (_, i) => new Vec2(i, Math.sin(i / 5) * 3));
    const base = simplifyPolyline(pts, { relative: 0.01 }).map((p) => pts.indexOf(p));
    const scaled = pts.map((p) => p.scale(s));
    expect(simplifyPolyline(scaled, { relative: 0.01 }).map((p) => scaled.indexOf(p))).toEqual(base);
  });
  it('duplicate removal and closing', () => {
    const pts = P([[0, 0], [0, 1e-7], [1, 0], [1, 1], [0, 1e-7]]);
    expect(removeDuplicatePoints(pts).length).toBe(4);
    expect(removeDuplicatePoints(pts, true).length).toBe(3);
    const closed = cleanPolyline(P([[0, 0], [1, 0], [1, 1]]), true);
    expect(closed.length).toBe(4);
    expect(closed[3]).toBe(closed[0]);
  });
  it('a small knot collapses onto its crossing', () => {
    const pts = P([[0, 0], [4, 0], [4, 1], [3, 1], [3, -1], [8, -1]]);
    expect(removeSmallLoops(pts)).toBe(1);
    expect(pts.length).toBe(6);
    for (const i of [1, 2, 3]) expect(pts[i]).toEqual(new Vec2(3, 0));
  });
  it('regular polygon points', () => {
    const full = regularPolygonPoints(4, 2);
    const expected = [[2, 0], [0, 2], [-2, 0], [0, -2]];
    full.forEach((p, i) => expect(p.distance(new Vec2(expected[i][0], expected[i][1]))).toBeLessThan(1e-12));
    const half = regularPolygonPoints(3, 1, Math.PI);
    expect(half[2].x).toBeCloseTo(-1);
  });
});

describe('hull and self-intersection', () => {
  it('hull of a square with its centre', () => {
    const sq = P([[1, 1], [0, 0], [0.5, 0.5], [1, 0], [0, 1], [0.5, 0]]);
    expect(convexHull(sq)).toEqual(P([[0, 0], [1, 0], [1, 1], [0, 1]]));
    const three = P([[3, 0], [0, 0], [1, 1]]);
    expect(convexHull(three)).toEqual(three);
  });
  it.each([
    ['square', [[0, 0], [1, 0], [1, 1], [0, 1]], false],
    ['bow tie', [[0, 0], [1, 1], [1, 0], [0, 1]], true],
    ['repeated corner in the middle', [[0, 0], [1, 0], [1, 1], [2, 2], [1, 1], [0, 1]], true],
    ['back-tracking neighbour edges', [[0, 0], [2, 0], [1, 0], [1, 1]], true],
    ['triangle', [[0, 0], [1, 0], [0, 1]], false],
  ])('%s', (_n, pts, expected) => {
    expect(isSelfIntersecting(P(pts as number[][]))).toBe(expected);
  });
});

describe('planar predicates', () => {
  it.each([
    [[0, 0], [2, 0], [1, -1], [1, 1], [0.5]],
    [[0, 0], [2, 0], [2, 0], [3, 1], [1]],
    [[0, 0], [2, 0], [3, 0], [1, 0], [0.5, 1]],
    [[0, 0], [2, 0], [3, 0], [5, 0], []],
    [[0, 0], [2, 0], [0, 1], [2, 1], []],
  ])('segmentHitParameters %j-%j against %j-%j', (a, b, c, d, t) => {
    const [A, B, C, D] = P([a, b, c, d]);
    expect(segmentHitParameters(A, B, C, D)).toEqual(t);
  });
  it('clipped intervals and contacts', () => {
    expect(clippedInterval(-1, 0.5)).toEqual([0, 0.5]);
    expect(clippedInterval(1, 1 + 5e-8)).toEqual([1]);
    expect(clippedInterval(1.5, 2)).toEqual([]);
    const [a, b, c, d] = P([[0, 0], [10, 0], [5, 1e-7], [5, 3]]);
    expect(segmentContactParameters(a, b, c, d)).toEqual([0.5]);
    expect(segmentContactParameters(a, b, new Vec2(5, 1e-6), d)).toEqual([]);
    expect(segmentContactParameters(a, b, new Vec2(12, 0), new Vec2(4, 0))).toEqual([0.4, 1]);
    expect(segmentContactParameters(a, b, new Vec2(3, 0), new Vec2(3, 0))).toEqual([0.3]);
  });
  it('crossing, parity and distances', () => {
    const [a, b, c, d] = P([[0, 0], [1, 1], [1, 0], [0, 1]]);
    expect(segmentsCross(a, b, c, d)).toBe(true);
    expect(segmentsCross(a, c, new Vec2(0, 1), new Vec2(1, 1))).toBe(false);
    const sq = P([[0, 0], [4, 0], [4, 4], [0, 4]]);
    const hole = P([[1, 1], [3, 1], [3, 3], [1, 3]]);
    expect(pointInLoopsEvenOdd([sq, hole], new Vec2(0.5, 2))).toBe(true);
    expect(pointInLoopsEvenOdd([sq, hole], new Vec2(2, 2))).toBe(false);
    expect(signedDistanceToLine(new Vec2(0, 0), new Vec2(2, 0), new Vec2(1, -3))).toBe(-3);
  });
});

describe('triangle predicates', () => {
  const T = (pts: number[][]): [Vec2, Vec2, Vec2] => P(pts) as [Vec2, Vec2, Vec2];
  it('overlap areas', () => {
    const t = T([[0, 0], [1, 0], [0, 1]]);
    expect(triangleOverlapArea(t, t)).toBeCloseTo(0.5);
    expect(triangleOverlapArea(t, T([[1, 0], [0, 1], [1, 1]]))).toBe(0);
    expect(triangleOverlapArea(T([[0, 0], [2, 0], [0, 2]]), T([[0, 0], [0, 1], [1, 0]]))).toBeCloseTo(0.5);
    expect(triangleOverlapArea(T([[0, 0], [2, 0], [0, 2]]), T([[1, 1], [-1, 1], [1, -1]]))).toBeCloseTo(1);
  });
  it('tolerant point in triangle accepts either winding and the boundary', () => {
    const t = T([[0, 0], [0, 1], [1, 0]]);
    expect(pointInTriangle2DTolerant(new Vec2(0.5, 0.5), t)).toBe(true);
    expect(pointInTriangle2DTolerant(new Vec2(0.2, 0.2), t)).toBe(true);
    expect(pointInTriangle2DTolerant(new Vec2(0.6, 0.6), t)).toBe(false);
  });

  const flat = (pts: number[][]): Triangle3 => new Triangle3(v(pts[0][0], pts[0][1], 0), v(pts[1][0], pts[1][1], 0), v(pts[2][0], pts[2][1], 0));
  it.each([
    ['sharing only a corner', flat([[0, 0], [1, 0], [0, 1]]), new Triangle3(v(0, 0, 0), v(-1, 0, 1), v(0, -1, 1)), true, false],
    ['coplanar, overlapping partly', flat([[0, 0], [2, 0], [0, 2]]), flat([[1, 0.2], [3, 0.2], [1, 2]]), true, true],
    ['coplanar, touching along an edge', flat([[0, 0], [1, 0], [0, 1]]), flat([[1, 0], [0, 1], [1, 1]]), true, false],
    ['crossing through each other', flat([[0, 0], [2, 0], [0, 2]]), new Triangle3(v(0.5, 0.5, -1), v(0.5, 0.5, 1), v(3, -3, 0)), true, true],
    ['apart', flat([[0, 0], [1, 0], [0, 1]]), new Triangle3(v(0, 0, 1), v(1, 0, 1), v(0, 1, 1)), false, false],
    ['degenerate', flat([[0, 0], [1, 0], [0, 1]]), new Triangle3(v(0, 0, 0), v(1, 0, 0), v(2, 0, 0)), false, false],
  ])('%s', (_n, t1, t2, touch, interiors) => {
    expect(trianglesIntersect(t1, t2)).toBe(touch);
    expect(trianglesIntersect(t2, t1)).toBe(touch);
    expect(triangleInteriorsIntersect(t1, t2)).toBe(interiors);
  });
  it.each([1e-3, 1e3])('predicates do not change at scale %f', (s) => {
    const sc = (t: Triangle3): Triangle3 => new Triangle3(t.a.scale(s), t.b.scale(s), t.c.scale(s));
    const a = flat([[0, 0], [1, 0], [0, 1]]);
    const b = new Triangle3(v(0, 0, 0), v(-1, 0, 1), v(0, -1, 1));
    expect([trianglesIntersect(sc(a), sc(b)), triangleInteriorsIntersect(sc(a), sc(b))]).toEqual([true, false]);
  });
  it('a segment lying in the plane and crossing an edge hits with u = v = 0', () => {
    const hit = segmentTriangleIntersection(v(-1, 0.25, 0), v(2, 0.25, 0), flat([[0, 0], [1, 0], [0, 1]]));
    expect(hit.hit).toBe(true);
    expect([hit.u, hit.v]).toEqual([0, 0]);
    expect(hit.t).toBeCloseTo(1.75 / 3);
    expect(segmentTriangleIntersection(v(-1, 0.25, 0), v(0.5, 0.25, 0), flat([[0, 0], [1, 0], [0, 1]])).t).toBe(1);
    const through = segmentTriangleIntersection(v(0.2, 0.2, -1), v(0.2, 0.2, 1), flat([[0, 0], [1, 0], [0, 1]]));
    expect([through.hit, through.t]).toEqual([true, 0.5]);
    expect(segmentTriangleIntersection(v(2, 2, -1), v(2, 2, 1), flat([[0, 0], [1, 0], [0, 1]])).hit).toBe(false);
  });
  it('plane cut points come in edge order without repeats', () => {
    const t = new Triangle3(v(0, 0, -1), v(2, 0, 1), v(0, 0, 1));
    const cuts = planeCutPoints(t, planeFromPointNormal(v(0, 0, 0), v(0, 0, 1)), 1e-9);
    expect(cuts).toEqual([v(1, 0, 0), v(0, 0, 0)]);
  });
});
