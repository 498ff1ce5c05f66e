// Tolerant 2D and 3D triangle predicates used to find touching and crossing
// triangles, and the overlap area of two planar triangles.

import { areaTolerance } from './tolerances';
import { Vec2, vec2Distance, type Vec2Like } from './vec2';
import { Vec3, vec3Add, vec3Cross, vec3Dot, vec3DominantAxis, vec3Length, vec3Scale, vec3Sub, vec3Distance, type Vec3Like } from './vec3';
import {
  lineIntersection,
  orient2D,
  pointInTriangle2DTolerant,
  pointStrictlyInsideTriangle2,
  polygonSignedArea,
  segmentContactParameters,
  type Triangle2,
} from './predicates';

export { pointInTriangle2DTolerant, pointStrictlyInsideTriangle2, type Triangle2 };
import { Triangle3, isDegenerateTriangle, pointInTriangle3, triangleLongestEdge, triangleTolerance, vec2DropAxis } from './triangle3';
import { Plane, planeSignedDistance, trianglePlane } from './plane';

export function trianglesTouch2D(t1: Triangle2, t2: Triangle2, tolerance: number): boolean {
  for (const p of t1) if (pointInTriangle2DTolerant(p, t2)) return true;
  for (const p of t2) if (pointInTriangle2DTolerant(p, t1)) return true;
  for (let i = 0; i < 3; i++)
    for (let j = 0; j < 3; j++)
      if (segmentContactParameters(t1[i], t1[(i + 1) % 3], t2[j], t2[(j + 1) % 3], tolerance).length > 0) return true;
  return false;
}

function centroid2(t: Triangle2): Vec2 {
  return new Vec2((t[0].x + t[1].x + t[2].x) / 3, (t[0].y + t[1].y + t[2].y) / 3);
}

function properlyCross(p: Vec2Like, q: Vec2Like, r: Vec2Like, s: Vec2Like, relTol: number): boolean {
  const g1 = relTol * vec2Distance(r, s);
  const a = orient2D(r, s, p);
  const b = orient2D(r, s, q);
  if (!((a > g1 && b < -g1) || (a < -g1 && b > g1))) return false;
  const g2 = relTol * vec2Distance(p, q);
  const c = orient2D(p, q, r);
  const d = orient2D(p, q, s);
  return (c > g2 && d < -g2) || (c < -g2 && d > g2);
}

export function triangleInteriorsOverlap2D(t1: Triangle2, t2: Triangle2, relTol: number): boolean {
  if (pointStrictlyInsideTriangle2(centroid2(t1), t2, relTol) || pointStrictlyInsideTriangle2(centroid2(t2), t1, relTol)) return true;
  for (const p of t1) if (pointStrictlyInsideTriangle2(p, t2, relTol)) return true;
  for (const p of t2) if (pointStrictlyInsideTriangle2(p, t1, relTol)) return true;
  for (let i = 0; i < 3; i++)
    for (let j = 0; j < 3; j++) if (properlyCross(t1[i], t1[(i + 1) % 3], t2[j], t2[(j + 1) % 3], relTol)) return true;
  return false;
}

/** Area of the overlap of two 2D triangles. */
export function triangleOverlapArea(t1: Triangle2, t2: Triangle2): number {
  const o1 = orient2D(t1[0], t1[1], t1[2]);
  const o2 = orient2D(t2[0], t2[1], t2[2]);
  if (separated(t1, o1, t2) || separated(t2, o2, t1)) return 0;
  if (o2 === 0 || o1 === 0) return 0;
  let poly: Vec2Like[] = t1.slice();
  for (let i = 0; i < 3 && poly.length > 0; i++) {
    const p = t2[i];
    const q = t2[(i + 1) % 3];
    const side = Math.sign(orient2D(p, q, t2[(i + 2) % 3]));
    const next: Vec2Like[] = [];
    for (let k = 0; k < poly.length; k++) {
      const a = poly[k];
      const b = poly[(k + 1) % poly.length];
      const sa = side * orient2D(p, q, a);
      const sb = side * orient2D(p, q, b);
      if (sa >= 0) next.push(a);
      if ((sa > 0 && sb < 0) || (sa < 0 && sb > 0)) next.push(lineIntersection(a, b, p, q) ?? a);
    }
    poly = next;
  }
  return Math.abs(polygonSignedArea(poly));
}

function separated(t: Triangle2, orientation: number, other: Triangle2): boolean {
  if (orientation === 0) return false;
  const s = orientation > 0 ? 1 : -1;
  for (let i = 0; i < 3; i++) {
    const p = t[i];
    const q = t[(i + 1) % 3];
    if (s * orient2D(p, q, other[0]) <= 0 && s * orient2D(p, q, other[1]) <= 0 && s * orient2D(p, q, other[2]) <= 0) return true;
  }
  return false;
}

export interface SegmentTriangleHit {
  hit: boolean;
  t: number;
  u: number;
  v: number;
  point: Vec3 | null;
}

const MISS: Readonly<SegmentTriangleHit> = Object.freeze({ hit: false, t: 0, u: 0, v: 0, point: null });

function hitAt(a: Vec3Like, h: Vec3Like, t: number, u: number, v: number): SegmentTriangleHit {
  return { hit: true, t, u, v, point: vec3Add(a, vec3Scale(h, t)) };
}

/** A 3D segment against a triangle; the tolerance bounds distances, the parameter and the weights. */
export function segmentTriangleIntersection(a: Vec3, b: Vec3, tri: Triangle3, tolerance?: number): SegmentTriangleHit {
  const tol = tolerance ?? triangleTolerance(tri);
  const h = vec3Sub(b, a);
  const len = vec3Length(h);
  if (len <= tol) return pointInTriangle3(a, tri, tol) ? hitAt(a, h, 0, 0, 0) : { ...MISS };
  const e1 = vec3Sub(tri.b, tri.a);
  const e2 = vec3Sub(tri.c, tri.a);
  const n = vec3Cross(h, e2);
  const det = vec3Dot(e1, n);
  if (Math.abs(det) < 8 * areaTolerance(triangleLongestEdge(tri)) * len) {
    const plane = trianglePlane(tri);
    if (!plane) return { ...MISS };
    const da = Math.abs(planeSignedDistance(plane, a));
    const db = Math.abs(planeSignedDistance(plane, b));
    if (da > tol && db > tol) return { ...MISS };
    if (pointInTriangle3(a, tri, tol)) return hitAt(a, h, 0, 0, 0);
    if (pointInTriangle3(b, tri, tol)) return hitAt(a, h, 1, 0, 0);
    const axis = vec3DominantAxis(plane.normal);
    const a2 = vec2DropAxis(a, axis);
    const b2 = vec2DropAxis(b, axis);
    const corners = [vec2DropAxis(tri.a, axis), vec2DropAxis(tri.b, axis), vec2DropAxis(tri.c, axis)];
    for (let i = 0; i < 3; i++) {
      const contact = segmentContactParameters(a2, b2, corners[i], corners[(i + 1) % 3], tol);
      if (contact.length > 0) return hitAt(a, h, contact[0], 0, 0);
    }
    return { ...MISS };
  }
  const s = vec3Sub(a, tri.a);
  const u = vec3Dot(s, n) / det;
  if (u < -tol || u > 1 + tol) return { ...MISS };
  const q = vec3Cross(s, e1);
  const v = vec3Dot(h, q) / det;
  if (v < -tol || u + v > 1 + tol) return { ...MISS };
  const t = vec3Dot(e2, q) / det;
  if (t < -tol || t > 1 + tol) return { ...MISS };
  return hitAt(a, h, Math.min(1, Math.max(0, t)), u, v);
}

interface PairSetup {
  p1: Plane;
  p2: Plane;
  h: number;
  /** Corner sides of t1 against p2 and of t2 against p1. */
  s1: number[];
  s2: number[];
}

function sides(t: Triangle3, plane: Plane, h: number): number[] {
  return [t.a, t.b, t.c].map((p) => {
    const d = planeSignedDistance(plane, p);
    return d > h ? 1 : d < -h ? -1 : 0;
  });
}
function allOneSide(s: number[]): boolean {
  return (s[0] === 1 && s[1] === 1 && s[2] === 1) || (s[0] === -1 && s[1] === -1 && s[2] === -1);
}

function setupPair(t1: Triangle3, t2: Triangle3, tolerance?: number): PairSetup | null {
  const tol1 = tolerance ?? triangleTolerance(t1);
  const tol2 = tolerance ?? triangleTolerance(t2);
  if (isDegenerateTriangle(t1, tol1) || isDegenerateTriangle(t2, tol2)) return null;
  const p1 = trianglePlane(t1);
  const p2 = trianglePlane(t2);
  if (!p1 || !p2) return null;
  const h = Math.max(tol1, tol2);
  const s1 = sides(t1, p2, h);
  const s2 = sides(t2, p1, h);
  if (allOneSide(s1) || allOneSide(s2)) return null;
  return { p1, p2, h, s1, s2 };
}

function project(t: Triangle3, axis: number): Triangle2 {
  return [vec2DropAxis(t.a, axis), vec2DropAxis(t.b, axis), vec2DropAxis(t.c, axis)];
}
function coplanar(s: PairSetup): boolean {
  return s.s1.every((x) => x === 0) && s.s2.every((x) => x === 0);
}

/** Two 3D triangles touch or cross; contact counts. */
export function trianglesIntersect(t1: Triangle3, t2: Triangle3, tolerance?: number): boolean {
  const s = setupPair(t1, t2, tolerance);
  if (!s) return false;
  const h = s.h;
  if (coplanar(s)) {
    const axis = vec3DominantAxis(s.p1.normal);
    return trianglesTouch2D(project(t1, axis), project(t2, axis), h);
  }
  for (const p of [t1.a, t1.b, t1.c]) if (pointInTriangle3(p, t2, h)) return true;
  for (const p of [t2.a, t2.b, t2.c]) if (pointInTriangle3(p, t1, h)) return true;
  const e1 = [t1.a, t1.b, t1.c];
  const e2 = [t2.a, t2.b, t2.c];
  for (let i = 0; i < 3; i++) if (segmentTriangleIntersection(e1[i], e1[(i + 1) % 3], t2, h).hit) return true;
  for (let i = 0; i < 3; i++) if (segmentTriangleIntersection(e2[i], e2[(i + 1) % 3], t1, h).hit) return true;
  return false;
}

/** The interiors of two 3D triangles overlap by more than the tolerance. */
export function triangleInteriorsIntersect(t1: Triangle3, t2: Triangle3, tolerance?: number): boolean {
  const s = setupPair(t1, t2, tolerance);
  if (!s) return false;
  const h = s.h;
  if (coplanar(s)) {
    const axis = vec3DominantAxis(s.p1.normal);
    return triangleInteriorsOverlap2D(project(t1, axis), project(t2, axis), h);
  }
  const d = vec3Cross(s.p1.normal, s.p2.normal);
  const dl = vec3Length(d);
  if (dl * Math.max(triangleLongestEdge(t1), triangleLongestEdge(t2)) <= h) return false;
  const u = vec3Scale(d, 1 / dl);
  const c1 = planeCutPoints(t1, s.p2, h);
  const c2 = planeCutPoints(t2, s.p1, h);
  if (c1.length < 2 || c2.length < 2) return false;
  const range = (pts: Vec3[]): [number, number] => {
    let lo = Infinity;
    let hi = -Infinity;
    for (const p of pts) {
      const x = vec3Dot(u, p);
      if (x < lo) lo = x;
      if (x > hi) hi = x;
    }
    return [lo, hi];
  };
  const [lo1, hi1] = range(c1);
  const [lo2, hi2] = range(c2);
  const lo = Math.max(lo1, lo2);
  const hi = Math.min(hi1, hi2);
  if (hi - lo <= h) return false;
  const mid = (lo + hi) / 2;
  const p = vec3Add(c1[0], vec3Scale(u, mid - vec3Dot(u, c1[0])));
  return pointStrictlyInsideTriangle3(p, t1, h) && pointStrictlyInsideTriangle3(p, t2, h);
}

/** Corners on the plane and edge crossings of it, in edge order, without near-repeats. */
export function planeCutPoints(tri: Triangle3, plane: Plane, tolerance: number): Vec3[] {
  const corners = [tri.a, tri.b, tri.c];
  const dist = corners.map((p) => planeSignedDistance(plane, p));
  const out: Vec3[] = [];
  const add = (p: Vec3): void => {
    for (const q of out) if (vec3Distance(p, q) <= tolerance) return;
    out.push(p);
  };
  for (let i = 0; i < 3; i++) {
    const j = (i + 1) % 3;
    if (Math.abs(dist[i]) <= tolerance) add(corners[i].clone());
    if ((dist[i] > tolerance && dist[j] < -tolerance) || (dist[i] < -tolerance && dist[j] > tolerance)) {
      const t = dist[i] / (dist[i] - dist[j]);
      add(vec3Add(corners[i], vec3Scale(vec3Sub(corners[j], corners[i]), t)));
    }
  }
  return out;
}

/** p on the triangle's plane and strictly inside it, both within max(tolerance, triangleTolerance). */
export function pointStrictlyInsideTriangle3(p: Vec3Like, tri: Triangle3, tolerance: number): boolean {
  const n = tri.normal();
  if (!n) return false;
  const c = Math.max(tolerance, triangleTolerance(tri));
  if (Math.abs(vec3Dot(n, vec3Sub(p, tri.a))) > c) return false;
  const axis = vec3DominantAxis(n);
  return pointStrictlyInsideTriangle2(vec2DropAxis(p, axis), project(tri, axis), c);
}
