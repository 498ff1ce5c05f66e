// Polyline clean-up, Douglas-Peucker simplification, small-loop removal,
// the convex hull and the self-intersection test of closed outlines.

import { POLYLINE_DUPLICATE_EPS2, SIMPLIFY_MIN_TOLERANCE, SELF_INTERSECTION_EPS } from './tolerances';
import { Vec2, type Vec2Like } from './vec2';
import { orient2D, segmentContactParameters } from './predicates';

/** Drops consecutive points within sqrt(eps2) of the last kept one (and, closed, a last point at the first). */
export function removeDuplicatePoints<T extends Vec2Like>(points: T[], closed = false, eps2 = POLYLINE_DUPLICATE_EPS2): T[] {
  if (!points || points.length === 0) return points;
  const out: T[] = [points[0]];
  for (let i = 1; i < points.length; i++) {
    const p = points[i];
    const q = out[out.length - 1];
    const dx = p.x - q.x;
    const dy = p.y - q.y;
    if (dx * dx + dy * dy > eps2) out.push(p);
  }
  if (closed && out.length > 1) {
    const f = out[0];
    const l = out[out.length - 1];
    const dx = f.x - l.x;
    const dy = f.y - l.y;
    if (dx * dx + dy * dy <= eps2) out.pop();
  }
  return out;
}

/** Without near-duplicates; a closed polyline ends with its first point. */
export function cleanPolyline<T extends Vec2Like>(points: T[], closed = false): T[] {
  const out = removeDuplicatePoints(points, false, POLYLINE_DUPLICATE_EPS2);
  if (closed && out && out.length > 0) {
    const f = out[0];
    const l = out[out.length - 1];
    const dx = f.x - l.x;
    const dy = f.y - l.y;
    if (out.length === 1) out.push(f);
    else if (dx * dx + dy * dy > POLYLINE_DUPLICATE_EPS2) out.push(f);
    else out[out.length - 1] = f;
  }
  return out;
}

export interface SimplifyOptions {
  /** Tolerance as a fraction of the smaller side of the points' box. */
  relative?: number;
  /** Tolerance in the points' units. */
  absolute?: number;
}

/**
 * Douglas-Peucker simplification keeping both ends. The tolerance is the
 * absolute one, the relative one, or the smaller of both when both are given.
 */
export function simplifyPolyline<T extends Vec2Like>(points: readonly T[], options?: SimplifyOptions | number, absolute?: number): T[] {
  const n = points.length;
  if (n === 0) return [];
  const opts: SimplifyOptions = typeof options === 'number' ? { relative: options, absolute } : (options ?? {});
  let tol = opts.absolute;
  if (opts.relative !== undefined && opts.relative !== null) {
    let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
    for (const p of points) {
      if (p.x < minX) minX = p.x;
      if (p.x > maxX) maxX = p.x;
      if (p.y < minY) minY = p.y;
      if (p.y > maxY) maxY = p.y;
    }
    const r = opts.relative * Math.min(maxX - minX, maxY - minY);
    tol = tol !== undefined && tol !== null ? Math.min(tol, r) : r;
  }
  if (!tol) tol = SIMPLIFY_MIN_TOLERANCE;
  const tol2 = tol * tol;
  if (n <= 2) return points.slice();
  const keep = new Uint8Array(n);
  keep[0] = 1;
  keep[n - 1] = 1;
  const stack: number[] = [0, n - 1];
  while (stack.length > 0) {
    const j = stack.pop()!;
    const i = stack.pop()!;
    if (j - i < 2) continue;
    const a = points[i];
    const b = points[j];
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const l2 = dx * dx + dy * dy;
    let best = -1;
    let bestD = tol2;
    for (let k = i + 1; k < j; k++) {
      const p = points[k];
      // Distance to the clamped projection; inside the segment through the
      // cross product, which is exact for points on the line.
      const px = p.x - a.x;
      const py = p.y - a.y;
      const t = l2 > 0 ? (px * dx + py * dy) / l2 : 0;
      let d: number;
      if (t <= 0) d = px * px + py * py;
      else if (t >= 1) d = (p.x - b.x) ** 2 + (p.y - b.y) ** 2;
      else {
        const c = dx * py - dy * px;
        d = (c * c) / l2;
      }
      if (d > bestD) {
        bestD = d;
        best = k;
      }
    }
    if (best >= 0) {
      keep[best] = 1;
      stack.push(i, best, best, j);
    }
  }
  const out: T[] = [];
  for (let k = 0; k < n; k++) if (keep[k]) out.push(points[k]);
  return out;
}

/**
 * In place: where the polyline crosses itself within the next 64 segments,
 * the points between the crossing segments collapse onto the crossing point.
 * Returns the number of loops removed; the list keeps its length.
 */
export function removeSmallLoops(points: Vec2[]): number {
  const n = points.length;
  let loops = 0;
  for (let c = 0; c < n - 1; c++) {
    const a = points[c];
    const b = points[c + 1];
    const rx = b.x - a.x;
    const ry = b.y - a.y;
    if (rx === 0 && ry === 0) continue;
    const end = Math.min(n - 1, c + 64);
    for (let k = c + 2; k < end; k++) {
      const p = points[k];
      const q = points[k + 1];
      const sx = q.x - p.x;
      const sy = q.y - p.y;
      const denom = rx * sy - ry * sx;
      if (denom === 0) continue;
      const qx = p.x - a.x;
      const qy = p.y - a.y;
      const t = (qx * sy - qy * sx) / denom;
      const u = (qx * ry - qy * rx) / denom;
      if (t > 0 && t < 1 && u > 0 && u < 1) {
        const x = a.x + rx * t;
        const y = a.y + ry * t;
        for (let i = c + 1; i <= k; i++) points[i] = new Vec2(x, y);
        loops++;
        c = k - 1;
        break;
      }
    }
  }
  return loops;
}

/** Monotone-chain hull, counter-clockwise from the leftmost-lowest point, collinear points dropped. */
export function convexHull<T extends Vec2Like>(points: readonly T[]): T[] {
  if (points.length <= 3) return points.slice();
  const sorted = points.slice().sort((p, q) => p.x - q.x || p.y - q.y);
  const lower: T[] = [];
  for (const p of sorted) {
    while (lower.length >= 2 && orient2D(lower[lower.length - 2], lower[lower.length - 1], p) <= 0) lower.pop();
    lower.push(p);
  }
  const upper: T[] = [];
  for (let i = sorted.length - 1; i >= 0; i--) {
    const p = sorted[i];
    while (upper.length >= 2 && orient2D(upper[upper.length - 2], upper[upper.length - 1], p) <= 0) upper.pop();
    upper.push(p);
  }
  lower.pop();
  upper.pop();
  return lower.concat(upper);
}

/** A closed outline touches or crosses itself. */
export function isSelfIntersecting(points: readonly Vec2Like[]): boolean {
  const n = points.length;
  if (n < 2) return false;
  const eps = SELF_INTERSECTION_EPS;
  for (let i = 0; i < n; i++)
    for (let j = i + 2; j < n; j++) {
      if (i === 0 && j === n - 1) continue;
      if (Math.hypot(points[i].x - points[j].x, points[i].y - points[j].y) <= eps) return true;
    }
  for (let i = 0; i < n; i++) {
    const a = points[i];
    const b = points[(i + 1) % n];
    for (let j = i + 1; j < n; j++) {
      const c = points[j];
      const d = points[(j + 1) % n];
      const contact = segmentContactParameters(a, b, c, d, eps);
      if (contact.length === 0) continue;
      const neighbours = j === i + 1 || (i === 0 && j === n - 1);
      if (!neighbours || contact.length === 2) return true;
    }
  }
  return false;
}

/**
 * n points on a circle of radius r about the origin, starting at angle 0:
 * at i arc/n for a full circle, else at i arc/(n - 1) (both ends included).
 */
export function regularPolygonPoints(n: number, r: number, arc = 2 * Math.PI): Vec2[] {
  const out: Vec2[] = [];
  const full = Math.abs(Math.abs(arc) - 2 * Math.PI) < 1e-12;
  const step = full ? arc / n : n > 1 ? arc / (n - 1) : 0;
  for (let i = 0; i < n; i++) out.push(new Vec2(r * Math.cos(i * step), r * Math.sin(i * step)));
  return out;
}
