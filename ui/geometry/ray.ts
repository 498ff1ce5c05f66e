// Rays, spheres, circles and the closest-point helpers built on them.

import { SEGMENT_POINT_EPS2, PLANE_PARALLEL_EPS } from './tolerances';
import { solveQuadratic } from './quadratic';
import { Vec2, type Vec2Like } from './vec2';
import {
  Vec3,
  vec3Add,
  vec3Cross,
  vec3Dot,
  vec3Length,
  vec3LengthSquared,
  vec3Normalize,
  vec3Scale,
  vec3Sub,
  vec3DistanceSquared,
  type Vec3Like,
} from './vec3';
import { matrix4TransformPoint, matrix4TransformVector, type Matrix4 } from './matrix';

/** A ray; the direction need not be unit length unless an operation says so. */
export class Ray3 {
  origin: Vec3;
  dir: Vec3;
  constructor(origin?: Vec3Like, dir?: Vec3Like) {
    this.origin = origin ? new Vec3(origin.x, origin.y, origin.z) : new Vec3();
    this.dir = dir ? new Vec3(dir.x, dir.y, dir.z) : new Vec3(1, 0, 0);
  }
  at(t: number): Vec3 {
    return vec3Add(this.origin, vec3Scale(this.dir, t));
  }
  /** Projection of p on the ray's line, not clamped to t >= 0 (unit direction assumed). */
  closestPoint(p: Vec3Like): Vec3 {
    return this.at(vec3Dot(vec3Sub(p, this.origin), this.dir));
  }
  /** Origin as a point, direction as a vector, not renormalised. */
  transform(m: Matrix4): Ray3 {
    return new Ray3(matrix4TransformPoint(m, this.origin), matrix4TransformVector(m, this.dir));
  }
  reversed(): Ray3 {
    return new Ray3(this.origin, vec3Scale(this.dir, -1));
  }
  clone(): Ray3 {
    return new Ray3(this.origin, this.dir);
  }
}
/** The name other subsystems use for a 3D ray. */
export { Ray3 as Ray };

/** A ray in the plan plane. */
export interface Ray2 {
  origin: Vec2Like;
  dir: Vec2Like;
}

export function makeRay3(origin: Vec3Like, dir: Vec3Like): Ray3 {
  return new Ray3(origin, dir);
}
/** Ray from `from` with the unit direction towards `to`. */
export function ray3Through(from: Vec3Like, to: Vec3Like): Ray3 {
  return new Ray3(from, vec3Normalize(vec3Sub(to, from)));
}
export function distanceToRayLine(ray: Ray3, p: Vec3Like): number {
  const len = vec3Length(ray.dir);
  const rel = vec3Sub(p, ray.origin);
  if (len === 0) return vec3Length(rel);
  return vec3Length(vec3Cross(rel, ray.dir)) / len;
}
/** The point of segment a-b nearest to p (a when a = b). */
export function closestPointOnSegment3(a: Vec3Like, b: Vec3Like, p: Vec3Like): Vec3 {
  const ab = vec3Sub(b, a);
  const len2 = vec3LengthSquared(ab);
  if (len2 === 0) return new Vec3(a.x, a.y, a.z);
  const t = Math.min(1, Math.max(0, vec3Dot(vec3Sub(p, a), ab) / len2));
  return vec3Add(a, vec3Scale(ab, t));
}
/** The point of segment a-b nearest to the ray's line. */
export function closestPointOnSegmentToRay(ray: Ray3, a: Vec3Like, b: Vec3Like): Vec3 {
  const ab = vec3Sub(b, a);
  const c = vec3Cross(ray.dir, ab);
  if (vec3LengthSquared(ab) < SEGMENT_POINT_EPS2 || vec3Length(c) < PLANE_PARALLEL_EPS) {
    const da = vec3DistanceSquared(a, ray.origin);
    const db = vec3DistanceSquared(b, ray.origin);
    const q = da <= db ? a : b;
    return new Vec3(q.x, q.y, q.z);
  }
  // The plane through the ray holding the common perpendicular.
  const n = vec3Normalize(vec3Cross(c, ray.dir));
  const d = -vec3Dot(n, ray.origin);
  const s = Math.min(1, Math.max(0, -(vec3Dot(n, a) + d) / vec3Dot(n, ab)));
  return vec3Add(a, vec3Scale(ab, s));
}
/** The candidate nearest to p, the first on ties. */
export function nearestOfPoints<T extends Vec3Like>(p: Vec3Like, ...candidates: T[]): T | undefined {
  let best: T | undefined;
  let bestD = Infinity;
  for (const c of candidates) {
    const d = vec3DistanceSquared(p, c);
    if (d < bestD) {
      bestD = d;
      best = c;
    }
  }
  return best;
}

export class Sphere {
  center: Vec3;
  radius: number;
  constructor(center: Vec3Like, radius: number) {
    this.center = new Vec3(center.x, center.y, center.z);
    this.radius = radius;
  }
  /** Sorted ray parameters of the hits; the ray direction must be unit length. */
  rayParameters(ray: Ray3): number[] {
    const oc = vec3Sub(ray.origin, this.center);
    return solveQuadratic(1, 2 * vec3Dot(ray.dir, oc), vec3LengthSquared(oc) - this.radius * this.radius);
  }
  intersectRay(ray: Ray3): Vec3[] {
    return this.rayParameters(ray).map((t) => ray.at(t));
  }
}

export class Circle {
  center: Vec2;
  radius: number;
  constructor(center: Vec2Like, radius: number) {
    this.center = new Vec2(center.x, center.y);
    this.radius = radius;
  }
  /** Sorted parameters of a 2D ray with a unit direction. */
  rayParameters(ray: Ray2): number[] {
    const ox = ray.origin.x - this.center.x;
    const oy = ray.origin.y - this.center.y;
    return solveQuadratic(1, 2 * (ray.dir.x * ox + ray.dir.y * oy), ox * ox + oy * oy - this.radius * this.radius);
  }
  intersectRay(ray: Ray2): Vec2[] {
    return this.rayParameters(ray).map((t) => new Vec2(ray.origin.x + ray.dir.x * t, ray.origin.y + ray.dir.y * t));
  }
}

export function makeSphere(center: Vec3Like, radius: number): Sphere {
  return new Sphere(center, radius);
}
export function makeCircle(center: Vec2Like, radius: number): Circle {
  return new Circle(center, radius);
}

/** An upright cylinder standing on `origin`. */
export interface Cylinder {
  origin: Vec3Like;
  radius: number;
  height: number;
}

/** Sorted t >= 0 where the ray meets the cylinder's side, bottom or top; rim hits may repeat. */
export function rayCylinderParameters(ray: Ray3, cylinder: Cylinder): number[] {
  const ox = ray.origin.x - cylinder.origin.x;
  const oy = ray.origin.y - cylinder.origin.y;
  const d = ray.dir;
  const r = cylinder.radius;
  const zLow = cylinder.origin.z;
  const zHigh = cylinder.origin.z + cylinder.height;
  const result: number[] = [];
  for (const t of solveQuadratic(d.x * d.x + d.y * d.y, 2 * (ox * d.x + oy * d.y), ox * ox + oy * oy - r * r)) {
    const z = ray.origin.z + d.z * t;
    if (t >= 0 && z >= zLow && z <= zHigh) result.push(t);
  }
  if (d.z !== 0) {
    for (const planeZ of [zLow, zHigh]) {
      const t = (planeZ - ray.origin.z) / d.z;
      if (t < 0) continue;
      const x = ox + d.x * t;
      const y = oy + d.y * t;
      if (x * x + y * y <= r * r) result.push(t);
    }
  }
  return result.sort((a, b) => a - b);
}
