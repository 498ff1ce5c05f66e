// 3D triangles: normals, areas, degeneracy and the single-ray hit test.

import { areaTolerance, relativeTolerance, RAY_MIN_T, RAY_TRIANGLE_MARGIN, RAY_TRIANGLE_PARALLEL_EPS } from './tolerances';
import { Vec2 } from './vec2';
import {
  Vec3,
  vec3Cross,
  vec3Distance,
  vec3Dot,
  vec3DominantAxis,
  vec3Length,
  vec3LengthSquared,
  vec3Sub,
  type Vec3Like,
} from './vec3';
import type { Ray3 } from './ray';
import { pointInTriangle2DTolerant } from './predicates';

/** Holds the given points without copying them. */
export class Triangle3 {
  constructor(
    public a: Vec3,
    public b: Vec3,
    public c: Vec3,
  ) {}
  normal(out?: Vec3): Vec3 | null {
    return triangleNormal(this.a, this.b, this.c, out);
  }
  area(): number {
    return triangleArea(this.a, this.b, this.c);
  }
  /** Moller-Trumbore with scale-aware thresholds: t of the hit or null; edges and corners count. */
  rayParameter(ray: Ray3): number | null {
    const e1 = vec3Sub(this.b, this.a);
    const e2 = vec3Sub(this.c, this.a);
    const dir = ray.dir;
    const p = vec3Cross(dir, e2);
    const det = vec3Dot(e1, p);
    if (det * det < RAY_TRIANGLE_PARALLEL_EPS * vec3LengthSquared(e1) * vec3LengthSquared(e2) * vec3LengthSquared(dir)) return null;
    if (det === 0) return null;
    const s = vec3Sub(ray.origin, this.a);
    const u = vec3Dot(s, p) / det;
    if (u < -RAY_TRIANGLE_MARGIN || u > 1 + RAY_TRIANGLE_MARGIN) return null;
    const q = vec3Cross(s, e1);
    const v = vec3Dot(dir, q) / det;
    if (v < -RAY_TRIANGLE_MARGIN || u + v > 1 + RAY_TRIANGLE_MARGIN) return null;
    const t = vec3Dot(e2, q) / det;
    if (!(t >= RAY_MIN_T)) return null;
    return t;
  }
  intersectRay(ray: Ray3): Vec3 | null {
    const t = this.rayParameter(ray);
    return t === null ? null : ray.at(t);
  }
}

export function makeTriangle3(a: Vec3, b: Vec3, c: Vec3): Triangle3 {
  return new Triangle3(a, b, c);
}

function longestEdge(a: Vec3Like, b: Vec3Like, c: Vec3Like): number {
  return Math.max(vec3Distance(a, b), vec3Distance(b, c), vec3Distance(c, a));
}

/** The cross product (b - a) x (c - a), written into out: twice the area along the normal, without edge vectors. */
export function triangleCross(a: Vec3Like, b: Vec3Like, c: Vec3Like, out: Vec3): Vec3 {
  const ux = b.x - a.x;
  const uy = b.y - a.y;
  const uz = b.z - a.z;
  const vx = c.x - a.x;
  const vy = c.y - a.y;
  const vz = c.z - a.z;
  out.x = uy * vz - uz * vy;
  out.y = uz * vx - ux * vz;
  out.z = ux * vy - uy * vx;
  return out;
}

/** Unit normal, or null for slivers and collinear points (cross product at most areaTolerance of the longest edge). */
export function triangleNormal(a: Vec3Like, b: Vec3Like, c: Vec3Like, out?: Vec3): Vec3 | null {
  const n = triangleCross(a, b, c, out ?? new Vec3());
  const len = vec3Length(n);
  if (Number.isNaN(len) || len <= areaTolerance(longestEdge(a, b, c))) return null;
  n.x /= len;
  n.y /= len;
  n.z /= len;
  return n;
}
const areaCross = new Vec3();
export function triangleArea(a: Vec3Like, b: Vec3Like, c: Vec3Like): number {
  return vec3Length(triangleCross(a, b, c, areaCross)) / 2;
}
export function triangleCentroid(t: Triangle3): Vec3 {
  return triangleCentroid3(t.a, t.b, t.c);
}
export function triangleCentroid3(a: Vec3Like, b: Vec3Like, c: Vec3Like): Vec3 {
  return new Vec3((a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3);
}
export function triangleLongestEdge(t: Triangle3): number {
  return longestEdge(t.a, t.b, t.c);
}
export function triangleTolerance(t: Triangle3): number {
  return relativeTolerance(triangleLongestEdge(t));
}
/** An edge shorter than the tolerance, or twice the area at most its square. */
export function isDegenerateTriangle(t: Triangle3, tolerance?: number): boolean {
  const tol = tolerance ?? triangleTolerance(t);
  if (vec3Distance(t.a, t.b) < tol || vec3Distance(t.b, t.c) < tol || vec3Distance(t.c, t.a) < tol) return true;
  return 2 * t.area() <= tol * tol;
}
/** Weights of b-c-a areas: (area(p, b, c), area(p, c, a), remainder) / area. */
export function barycentric(t: Triangle3, p: Vec3Like): Vec3 {
  const area = t.area();
  const u = triangleArea(p, t.b, t.c) / area;
  const v = triangleArea(p, t.c, t.a) / area;
  return new Vec3(u, v, 1 - u - v);
}
/** The normal does not point away from dir; true for degenerate triangles. */
export function triangleFacesDirection(a: Vec3Like, b: Vec3Like, c: Vec3Like, dir: Vec3Like): boolean {
  const n = triangleNormal(a, b, c);
  return n === null || vec3Dot(n, dir) >= 0;
}
/** Projection of a Vec3 on a coordinate plane: axis 0 gives (y, z), 1 gives (x, z), any other (x, y). */
export function vec2DropAxis(p: Vec3Like, axis: number): Vec2 {
  if (axis === 0) return new Vec2(p.y, p.z);
  if (axis === 1) return new Vec2(p.x, p.z);
  return new Vec2(p.x, p.y);
}
/** p within tolerance of the plane and inside the triangle projected along the normal's dominant axis. */
export function pointInTriangle3(p: Vec3Like, t: Triangle3, tolerance?: number): boolean {
  const n = t.normal();
  if (!n) return false;
  const tol = tolerance ?? triangleTolerance(t);
  if (Math.abs(vec3Dot(n, vec3Sub(p, t.a))) > tol) return false;
  const axis = vec3DominantAxis(n);
  return pointInTriangle2DTolerant(vec2DropAxis(p, axis), [vec2DropAxis(t.a, axis), vec2DropAxis(t.b, axis), vec2DropAxis(t.c, axis)]);
}
/** Signed volume (positive for a closed mesh with outward counter-clockwise faces) and summed area. */
export function volumeAndArea(triangles: Iterable<Triangle3>): { volume: number; area: number } {
  let volume = 0;
  let area = 0;
  for (const t of triangles) {
    volume += vec3Dot(t.a, vec3Cross(t.b, t.c)) / 6;
    area += t.area();
  }
  return { volume, area };
}
