// Planar predicates shared by triangulation, path booleans, strokes and fills.

import { areaTolerance, PARALLEL_EPS, PARAMETER_EPS, relativeTolerance } from './tolerances';
import { Vec2, vec2Distance, type Vec2Like } from './vec2';

/** Twice the signed area of a, b, c: positive when they turn counter-clockwise. */
export function orient2D(a: Vec2Like, b: Vec2Like, c: Vec2Like): number {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}
export function signedTriangleArea(a: Vec2Like, b: Vec2Like, c: Vec2Like): number {
  return orient2D(a, b, c) / 2;
}
export function triangleCentroid2D(a: Vec2Like, b: Vec2Like, c: Vec2Like): Vec2 {
  return new Vec2((a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3);
}
/** Shoelace area of the implicitly closed outline, positive when counter-clockwise. */
export function polygonSignedArea(points: readonly Vec2Like[]): number {
  const n = points.length;
  if (n < 3) return 0;
  let s = 0;
  let p = points[n - 1];
  for (let i = 0; i < n; i++) {
    const q = points[i];
    s += p.x * q.y - q.x * p.y;
    p = q;
  }
  return s / 2;
}
/** Positive left of a->b; the distance from a when a and b coincide. */
export function signedDistanceToLine(a: Vec2Like, b: Vec2Like, p: Vec2Like): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len = Math.hypot(dx, dy);
  if (len < PARALLEL_EPS) return Math.hypot(p.x - a.x, p.y - a.y);
  return (dx * (p.y - a.y) - dy * (p.x - a.x)) / len;
}
/** Parameter of p's projection on a-b (no test for a = b). */
export function projectionParameter(a: Vec2Like, b: Vec2Like, p: Vec2Like): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  return (dx * (p.x - a.x) + dy * (p.y - a.y)) / (dx * dx + dy * dy);
}
/** As projectionParameter, 0 for a degenerate line. */
export function lineParameter(a: Vec2Like, b: Vec2Like, p: Vec2Like): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const l2 = dx * dx + dy * dy;
  if (l2 < PARALLEL_EPS) return 0;
  return (dx * (p.x - a.x) + dy * (p.y - a.y)) / l2;
}
export function closestPointOnLine(a: Vec2Like, b: Vec2Like, p: Vec2Like, clampToSegment = false): Vec2 {
  let t = lineParameter(a, b, p);
  if (clampToSegment) t = t < 0 ? 0 : t > 1 ? 1 : t;
  return new Vec2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
}
/** Crossing parity of a ray from p towards +x over every edge of every loop. */
export function pointInLoopsEvenOdd(loops: readonly (readonly Vec2Like[])[], p: Vec2Like): boolean {
  let inside = false;
  for (const loop of loops) {
    const n = loop.length;
    for (let i = 0, j = n - 1; i < n; j = i++) {
      const a = loop[j];
      const b = loop[i];
      if (a.y <= p.y !== b.y <= p.y) {
        const x = a.x + ((p.y - a.y) * (b.x - a.x)) / (b.y - a.y);
        if (x > p.x) inside = !inside;
      }
    }
  }
  return inside;
}
/** p inside the triangle or within tolerance of every edge line; false for an exactly flat triangle. */
export function pointInTriangleTolerant(a: Vec2Like, b: Vec2Like, c: Vec2Like, p: Vec2Like, tolerance = 0): boolean {
  const o = orient2D(a, b, c);
  if (o === 0) return false;
  const s = o > 0 ? 1 : -1;
  return (
    s * orient2D(a, b, p) >= -tolerance * Math.hypot(b.x - a.x, b.y - a.y) &&
    s * orient2D(b, c, p) >= -tolerance * Math.hypot(c.x - b.x, c.y - b.y) &&
    s * orient2D(c, a, p) >= -tolerance * Math.hypot(a.x - c.x, a.y - c.y)
  );
}

function crossParameters(a: Vec2Like, b: Vec2Like, c: Vec2Like, d: Vec2Like): [number, number] | null {
  const rx = b.x - a.x;
  const ry = b.y - a.y;
  const sx = d.x - c.x;
  const sy = d.y - c.y;
  const denom = rx * sy - ry * sx;
  if (Math.abs(denom) <= PARALLEL_EPS) return null;
  const qx = c.x - a.x;
  const qy = c.y - a.y;
  return [(qx * sy - qy * sx) / denom, (qx * ry - qy * rx) / denom];
}

/** The segments meet, end points included; parallel segments never do. */
export function segmentsCross(a: Vec2Like, b: Vec2Like, c: Vec2Like, d: Vec2Like): boolean {
  // Written out (no parameter pair) because crossing tests run in tight loops.
  const rx = b.x - a.x;
  const ry = b.y - a.y;
  const sx = d.x - c.x;
  const sy = d.y - c.y;
  const denom = rx * sy - ry * sx;
  if (Math.abs(denom) <= PARALLEL_EPS) return false;
  const qx = c.x - a.x;
  const qy = c.y - a.y;
  const t = (qx * sy - qy * sx) / denom;
  if (t < 0 || t > 1) return false;
  const u = (qx * ry - qy * rx) / denom;
  return u >= 0 && u <= 1;
}
export function segmentIntersection(a: Vec2Like, b: Vec2Like, c: Vec2Like, d: Vec2Like): Vec2 | null {
  const tu = crossParameters(a, b, c, d);
  if (tu === null || tu[0] < 0 || tu[0] > 1 || tu[1] < 0 || tu[1] > 1) return null;
  return new Vec2(a.x + (b.x - a.x) * tu[0], a.y + (b.y - a.y) * tu[0]);
}
/** Meeting point of the two infinite lines, null when parallel. */
export function lineIntersection(a: Vec2Like, b: Vec2Like, c: Vec2Like, d: Vec2Like): Vec2 | null {
  const tu = crossParameters(a, b, c, d);
  if (tu === null) return null;
  return new Vec2(a.x + (b.x - a.x) * tu[0], a.y + (b.y - a.y) * tu[0]);
}
/** [lo, hi] of an interval clipped to 0..1, a single value when shorter than 1e-7, nothing when empty. */
export function clippedInterval(t0: number, t1: number): number[] {
  const lo = Math.max(0, Math.min(t0, t1));
  const hi = Math.min(1, Math.max(t0, t1));
  if (lo > hi + PARAMETER_EPS) return [];
  if (hi - lo < PARAMETER_EPS) return [Math.min(1, Math.max(0, lo))];
  return [lo, hi];
}
/** Parameters on a-b where segment c-d meets it. */
export function segmentHitParameters(a: Vec2Like, b: Vec2Like, c: Vec2Like, d: Vec2Like): number[] {
  const tu = crossParameters(a, b, c, d);
  if (tu !== null) return tu[0] >= 0 && tu[0] <= 1 && tu[1] >= 0 && tu[1] <= 1 ? [tu[0]] : [];
  if (Math.abs(signedDistanceToLine(a, b, c)) > PARALLEL_EPS || Math.abs(signedDistanceToLine(a, b, d)) > PARALLEL_EPS) return [];
  return clippedInterval(projectionParameter(a, b, c), projectionParameter(a, b, d));
}

function clamp01(t: number): number {
  return t < 0 ? 0 : t > 1 ? 1 : t;
}
function within(t: number): boolean {
  return t >= -PARAMETER_EPS && t <= 1 + PARAMETER_EPS;
}
function distance(p: Vec2Like, q: Vec2Like): number {
  return Math.hypot(p.x - q.x, p.y - q.y);
}

/** Parameters on a-b where c-d touches it within a tolerance (relative to the longer segment by default). */
export function segmentContactParameters(a: Vec2Like, b: Vec2Like, c: Vec2Like, d: Vec2Like, tolerance?: number): number[] {
  const h = distance(a, b);
  const k = distance(c, d);
  const tol = tolerance ?? relativeTolerance(Math.max(h, k));
  if (h <= tol && k <= tol) {
    return distance(a, c) <= tol || distance(a, d) <= tol || distance(b, c) <= tol || distance(b, d) <= tol ? [0] : [];
  }
  if (h <= tol) {
    return Math.abs(signedDistanceToLine(c, d, a)) <= tol && within(projectionParameter(c, d, a)) ? [0] : [];
  }
  if (k <= tol) {
    const t = projectionParameter(a, b, c);
    return Math.abs(signedDistanceToLine(a, b, c)) <= tol && within(t) ? [clamp01(t)] : [];
  }
  const rx = b.x - a.x;
  const ry = b.y - a.y;
  const sx = d.x - c.x;
  const sy = d.y - c.y;
  const cross = rx * sy - ry * sx;
  if (Math.abs(cross) / (h * k) > PARAMETER_EPS) {
    const qx = c.x - a.x;
    const qy = c.y - a.y;
    const s = (qx * sy - qy * sx) / cross;
    const t = (qx * ry - qy * rx) / cross;
    if (!within(s) || !within(t)) return [];
    return [clamp01(s)];
  }
  // Parallel: collinear when a->c leaves the line by a sine of at most 1e-7.
  const ac = distance(a, c);
  if (ac > 0 && Math.abs(rx * (c.y - a.y) - ry * (c.x - a.x)) / (h * ac) > PARAMETER_EPS) return [];
  return clippedInterval(projectionParameter(a, b, c), projectionParameter(a, b, d));
}

export type Triangle2 = readonly [Vec2Like, Vec2Like, Vec2Like];

/** p inside or on the boundary of a 2D triangle of either winding, within twice areaTolerance of the longest edge. */
export function pointInTriangle2DTolerant(p: Vec2Like, [a, b, c]: Triangle2): boolean {
  const o1 = orient2D(a, b, p);
  const o2 = orient2D(b, c, p);
  const o3 = orient2D(c, a, p);
  const g = 2 * areaTolerance(Math.max(vec2Distance(a, b), vec2Distance(b, c), vec2Distance(c, a)));
  const neg = o1 < -g || o2 < -g || o3 < -g;
  const pos = o1 > g || o2 > g || o3 > g;
  return !(neg && pos);
}

/** p strictly inside (either winding): every orientation beyond relTol times its edge length, all of one sign. */
export function pointStrictlyInsideTriangle2(p: Vec2Like, [a, b, c]: Triangle2, relTol: number): boolean {
  const o1 = orient2D(a, b, p);
  const o2 = orient2D(b, c, p);
  const o3 = orient2D(c, a, p);
  const g1 = relTol * vec2Distance(a, b);
  const g2 = relTol * vec2Distance(b, c);
  const g3 = relTol * vec2Distance(c, a);
  return (o1 > g1 && o2 > g2 && o3 > g3) || (o1 < -g1 && o2 < -g2 && o3 < -g3);
}
