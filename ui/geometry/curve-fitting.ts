// Cubic Bezier pieces fitted through polylines within a tolerance.

import { Vec2, makeVec2 } from './vec2';
import { cubicBezierPoint } from './bezier';

const v = (x: number, y: number): Vec2 => makeVec2(x, y);
const copy = (p: Vec2): Vec2 => makeVec2(p.x, p.y);
const lerpV = (p: Vec2, q: Vec2, t: number): Vec2 =>
  makeVec2(p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t);
const dist = (p: Vec2, q: Vec2): number => Math.hypot(q.x - p.x, q.y - p.y);
const unit = (x: number, y: number): Vec2 => {
  const l = Math.hypot(x, y);
  return l > 2 ** -52 ? makeVec2(x / l, y / l) : makeVec2(1, 0);
};

/** Normalised cumulative chord lengths of a polyline. */
export function chordParameters(points: Vec2[]): number[] {
  const u = [0];
  for (let i = 1; i < points.length; i++) u.push(u[i - 1] + dist(points[i - 1], points[i]));
  const total = u[u.length - 1];
  return u.map((x, i) => (total > 0 ? x / total : points.length > 1 ? i / (points.length - 1) : 0));
}

function distanceToPolyline(p: Vec2, points: Vec2[]): number {
  let best = Infinity;
  for (let i = 0; i + 1 < points.length; i++) {
    const a = points[i];
    const b = points[i + 1];
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const l2 = dx * dx + dy * dy;
    let t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
    t = Math.min(1, Math.max(0, t));
    const d = Math.hypot(a.x + dx * t - p.x, a.y + dy * t - p.y);
    if (d < best) best = d;
  }
  return best;
}

/** Cubic pieces ([a, c1, c2, b]) fitted through a polyline within a tolerance. */
export function fitCubicBeziers(points: Vec2[], tolerance: number): Vec2[][] {
  if (points.length < 2) return [];
  if (points.length === 2) {
    const [a, b] = points;
    return [[copy(a), lerpV(a, b, 1 / 3), lerpV(a, b, 2 / 3), copy(b)]];
  }
  const out: Vec2[][] = [];
  fitRange(points, tolerance, out, 0);
  return out;
}

function fitRange(points: Vec2[], tolerance: number, out: Vec2[][], depth: number): void {
  const count = points.length;
  const d = points[0];
  const e = points[count - 1];
  if (count === 2) {
    out.push([copy(d), lerpV(d, e, 1 / 3), lerpV(d, e, 2 / 3), copy(e)]);
    return;
  }
  const t1 = unit(points[1].x - d.x, points[1].y - d.y);
  const t2 = unit(points[count - 2].x - e.x, points[count - 2].y - e.y);
  const u = chordParameters(points);
  let C11 = 0;
  let C12 = 0;
  let C22 = 0;
  let X1 = 0;
  let X2 = 0;
  const t12 = t1.x * t2.x + t1.y * t2.y;
  for (let i = 0; i < count; i++) {
    const s = u[i];
    const r = 1 - s;
    const B0 = r * r * r;
    const B1 = 3 * s * r * r;
    const B2 = 3 * s * s * r;
    const B3 = s * s * s;
    const rx = points[i].x - (d.x * (B0 + B1) + e.x * (B2 + B3));
    const ry = points[i].y - (d.y * (B0 + B1) + e.y * (B2 + B3));
    C11 += B1 * B1;
    C12 += B1 * B2 * t12;
    C22 += B2 * B2;
    X1 += B1 * (t1.x * rx + t1.y * ry);
    X2 += B2 * (t2.x * rx + t2.y * ry);
  }
  const det = C11 * C22 - C12 * C12;
  let a1 = NaN;
  let a2 = NaN;
  if (Math.abs(det) > 1e-12) {
    a1 = (X1 * C22 - X2 * C12) / det;
    a2 = (X2 * C11 - X1 * C12) / det;
  }
  if (!(a1 > 0 && a2 > 0 && Number.isFinite(a1) && Number.isFinite(a2))) {
    a1 = a2 = dist(d, e) / 3;
  }
  const cubic = [
    copy(d),
    v(d.x + t1.x * a1, d.y + t1.y * a1),
    v(e.x + t2.x * a2, e.y + t2.y * a2),
    copy(e),
  ];
  const m = Math.max(16, 3 * (count - 1));
  let maxErr = 0;
  let maxT = 0.5;
  const samples: Vec2[] = [cubic[0]];
  for (let k = 1; k < m; k++) {
    const t = k / m;
    const p = cubicBezierPoint(cubic[0], cubic[1], cubic[2], cubic[3], t);
    samples.push(p);
    const err = distanceToPolyline(p, points);
    if (err > maxErr) {
      maxErr = err;
      maxT = t;
    }
  }
  samples.push(cubic[3]);
  let split = 1;
  let bestDu = Infinity;
  for (let i = 1; i < count - 1; i++) {
    const du = Math.abs(u[i] - maxT);
    if (du < bestDu) {
      bestDu = du;
      split = i;
    }
  }
  for (let i = 1; i < count - 1; i++) {
    const err = distanceToPolyline(points[i], samples);
    if (err > maxErr) {
      maxErr = err;
      split = i;
    }
  }
  if (maxErr <= tolerance || depth > 64) {
    out.push(cubic);
    return;
  }
  split = Math.min(count - 2, Math.max(1, split));
  fitRange(points.slice(0, split + 1), tolerance, out, depth + 1);
  fitRange(points.slice(split), tolerance, out, depth + 1);
}
