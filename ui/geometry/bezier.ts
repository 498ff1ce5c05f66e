// Bezier curves by their control points: evaluation (de Casteljau), splitting,
// sub-curves, extrema, inflections, and cubics that follow a curve of any degree.

import { Vec2, makeVec2 } from './vec2';
import { solveQuadratic } from './quadratic';

const v = (x: number, y: number): Vec2 => makeVec2(x, y);
const copy = (p: Vec2): Vec2 => makeVec2(p.x, p.y);
const lerpV = (p: Vec2, q: Vec2, t: number): Vec2 =>
  makeVec2(p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t);
const dist = (p: Vec2, q: Vec2): number => Math.hypot(q.x - p.x, q.y - p.y);

export function bezierPoint(controls: Vec2[], t: number): Vec2 | null {
  if (controls.length < 2) return null;
  let pts = controls.map(copy);
  while (pts.length > 1) {
    const next: Vec2[] = [];
    for (let i = 0; i + 1 < pts.length; i++) next.push(lerpV(pts[i], pts[i + 1], t));
    pts = next;
  }
  return pts[0];
}

export function splitBezier(controls: Vec2[], t: number): [Vec2[], Vec2[]] | null {
  if (controls.length < 2) return null;
  const left: Vec2[] = [];
  const right: Vec2[] = [];
  let pts = controls.map(copy);
  while (pts.length > 0) {
    left.push(pts[0]);
    right.unshift(pts[pts.length - 1]);
    const next: Vec2[] = [];
    for (let i = 0; i + 1 < pts.length; i++) next.push(lerpV(pts[i], pts[i + 1], t));
    pts = next;
  }
  return [left, right];
}

export function quadBezierPoint(p0: Vec2, p1: Vec2, p2: Vec2, t: number): Vec2 {
  const u = 1 - t;
  return v(
    u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x,
    u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y,
  );
}

export function cubicBezierPoint(p0: Vec2, p1: Vec2, p2: Vec2, p3: Vec2, t: number): Vec2 {
  const u = 1 - t;
  const b0 = u * u * u;
  const b1 = 3 * u * u * t;
  const b2 = 3 * u * t * t;
  const b3 = t * t * t;
  return v(
    b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x,
    b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y,
  );
}

export function splitQuadBezier(p0: Vec2, p1: Vec2, p2: Vec2, t: number): [Vec2[], Vec2[]] {
  const a = lerpV(p0, p1, t);
  const b = lerpV(p1, p2, t);
  const m = lerpV(a, b, t);
  return [
    [copy(p0), a, m],
    [copy(m), b, copy(p2)],
  ];
}

export function splitCubicBezier(
  p0: Vec2,
  p1: Vec2,
  p2: Vec2,
  p3: Vec2,
  t: number,
): [Vec2[], Vec2[]] {
  const a = lerpV(p0, p1, t);
  const b = lerpV(p1, p2, t);
  const c = lerpV(p2, p3, t);
  const d = lerpV(a, b, t);
  const e = lerpV(b, c, t);
  const m = lerpV(d, e, t);
  return [
    [copy(p0), a, d, m],
    [copy(m), e, c, copy(p3)],
  ];
}

export function quadBezierSubCurve(p0: Vec2, p1: Vec2, p2: Vec2, t0: number, t1: number): Vec2[] {
  if (t0 <= 0 && t1 >= 1) return [copy(p0), copy(p1), copy(p2)];
  if (t0 <= 0) return splitQuadBezier(p0, p1, p2, t1)[0];
  const right = splitQuadBezier(p0, p1, p2, t0)[1];
  if (t1 >= 1) return right;
  return splitQuadBezier(right[0], right[1], right[2], (t1 - t0) / (1 - t0))[0];
}

export function cubicBezierSubCurve(
  p0: Vec2,
  p1: Vec2,
  p2: Vec2,
  p3: Vec2,
  t0: number,
  t1: number,
): Vec2[] {
  if (t0 <= 0 && t1 >= 1) return [copy(p0), copy(p1), copy(p2), copy(p3)];
  if (t0 <= 0) return splitCubicBezier(p0, p1, p2, p3, t1)[0];
  const right = splitCubicBezier(p0, p1, p2, p3, t0)[1];
  if (t1 >= 1) return right;
  return splitCubicBezier(right[0], right[1], right[2], right[3], (t1 - t0) / (1 - t0))[0];
}

export function cubicExtremaParameters(p0: Vec2, p1: Vec2, p2: Vec2, p3: Vec2): number[] {
  const out = [0, 1];
  for (const k of ['x', 'y'] as const) {
    const roots = solveQuadratic(
      -3 * p0[k] + 9 * p1[k] - 9 * p2[k] + 3 * p3[k],
      6 * p0[k] - 12 * p1[k] + 6 * p2[k],
      -3 * p0[k] + 3 * p1[k],
    );
    for (const r of roots) if (r >= 0 && r <= 1) out.push(r);
  }
  return out;
}

export function quadExtremaParameters(p0: Vec2, p1: Vec2, p2: Vec2): number[] {
  const out = [0, 1];
  for (const k of ['x', 'y'] as const) {
    const den = p0[k] + p2[k] - 2 * p1[k];
    if (den === 0) continue;
    const t = (p0[k] - p1[k]) / den;
    if (t >= 0 && t <= 1) out.push(t);
  }
  return out;
}

/**
 * Parameters where the cubic's curvature changes sign: the roots of
 * B'(t) x B''(t) = 0, which is A t^2 - B t + (c x e) = 0 with the terms below.
 * Both must lie in [0, 1]; otherwise there is none.
 */
export function cubicInflections(p0: Vec2, p1: Vec2, p2: Vec2, p3: Vec2): number[] {
  const cross = (ax: number, ay: number, bx: number, by: number): number => ax * by - ay * bx;
  const dx = p0.x - 3 * p1.x + 3 * p2.x - p3.x;
  const dy = p0.y - 3 * p1.y + 3 * p2.y - p3.y;
  const cx = p0.x - 2 * p1.x + p2.x;
  const cy = p0.y - 2 * p1.y + p2.y;
  const ex = p0.x - p1.x;
  const ey = p0.y - p1.y;
  const A = cross(dx, dy, cx, cy);
  if (Math.abs(A) < 1e-20) return [];
  const B = cross(dx, dy, ex, ey);
  const disc = B * B - 4 * A * cross(cx, cy, ex, ey);
  if (disc < 0) return [];
  const s = Math.sqrt(disc);
  const r1 = (B - s) / (2 * A);
  const r2 = (B + s) / (2 * A);
  const t1 = Math.min(r1, r2);
  const t2 = Math.max(r1, r2);
  if (t1 >= 0 && t1 <= 1 && t2 >= 0 && t2 <= 1) return [t1, t2];
  return [];
}

/** Cubic control point lists ([a, c1, c2, b]) that follow a Bezier curve of any degree. */
export function bezierToCubics(controls: Vec2[], tolerance = 0.01, depth = 0): Vec2[][] {
  const n = controls.length - 1;
  if (n < 1) return [];
  const a = controls[0];
  const b = controls[n];
  if (n === 1) return [[copy(a), lerpV(a, b, 1 / 3), lerpV(a, b, 2 / 3), copy(b)]];
  if (n === 2) {
    const c = controls[1];
    return [[copy(a), lerpV(a, c, 2 / 3), lerpV(b, c, 2 / 3), copy(b)]];
  }
  if (n === 3) return [controls.map(copy)];
  const p1 = controls[1];
  const pn1 = controls[n - 1];
  const cand = [copy(a), v(a.x + ((p1.x - a.x) * n) / 3, a.y + ((p1.y - a.y) * n) / 3)];
  cand.push(v(b.x + ((pn1.x - b.x) * n) / 3, b.y + ((pn1.y - b.y) * n) / 3), copy(b));
  let ok = depth >= 12;
  if (!ok) {
    ok = true;
    for (let i = 1; i <= 7 && ok; i++) {
      const t = i / 8;
      const p = cubicBezierPoint(cand[0], cand[1], cand[2], cand[3], t);
      const q = bezierPoint(controls, t)!;
      if (dist(p, q) > tolerance) ok = false;
    }
  }
  if (ok) return [cand];
  const [l, r] = splitBezier(controls, 0.5)!;
  return [...bezierToCubics(l, tolerance, depth + 1), ...bezierToCubics(r, tolerance, depth + 1)];
}
