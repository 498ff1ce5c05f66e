// Planes: the points p with normal . p + d = 0.

import { PLANE_OFFSET_EPS, PLANE_PARALLEL_EPS } from './tolerances';
import { Vec3, vec3Cross, vec3Dot, vec3Length, vec3Normalize, vec3SameDirection, vec3Scale, vec3Sub, type Vec3Like } from './vec3';
import { Ray3 } from './ray';
import { triangleNormal, type Triangle3 } from './triangle3';

export class Plane {
  normal: Vec3;
  d: number;
  constructor(normal?: Vec3Like, d = 0) {
    this.normal = normal ? new Vec3(normal.x, normal.y, normal.z) : new Vec3(0, 0, 1);
    this.d = d;
  }
  /** p moved onto the plane along the normal. */
  project(p: Vec3Like): Vec3 {
    return vec3Sub(p, vec3Scale(this.normal, planeSignedDistance(this, p)));
  }
  flipped(): Plane {
    return new Plane(vec3Scale(this.normal, -1), -this.d);
  }
  /** Parameter of the ray's line at the plane; null when parallel or without a ray. */
  rayParameter(ray: Ray3 | null | undefined): number | null {
    if (!ray) return null;
    const nd = vec3Dot(this.normal, ray.dir);
    if (Math.abs(nd) < PLANE_PARALLEL_EPS) return null;
    return -(vec3Dot(this.normal, ray.origin) + this.d) / nd;
  }
  /** The hit point in front of the ray origin, or null. */
  intersectRay(ray: Ray3): Vec3 | null {
    const t = this.rayParameter(ray);
    if (t === null || t < 0) return null;
    return ray.at(t);
  }
  equals(other: Plane): boolean {
    return vec3SameDirection(this.normal, other.normal) && Math.abs(this.d - other.d) < PLANE_OFFSET_EPS;
  }
  clone(): Plane {
    return new Plane(this.normal, this.d);
  }
}

/** Plane with the normal normalised (a zero normal stays zero) through the point. */
export function planeFromPointNormal(point: Vec3Like, normal: Vec3Like): Plane {
  const n = vec3Normalize(normal);
  return new Plane(n, -vec3Dot(n, point));
}
/** Plane with a copy of the normal, not normalised. */
export function makePlane(normal: Vec3Like, d: number): Plane {
  return new Plane(normal, d);
}
/** Plane through three points; null for collinear points and slivers. */
export function planeFromPoints(a: Vec3Like, b: Vec3Like, c: Vec3Like): Plane | null {
  const n = triangleNormal(a, b, c);
  return n ? new Plane(n, -vec3Dot(n, a)) : null;
}
export function trianglePlane(t: Triangle3): Plane | null {
  return planeFromPoints(t.a, t.b, t.c);
}
export function planeFromCoefficients(a: number, b: number, c: number, d: number): Plane {
  const len = Math.hypot(a, b, c);
  return new Plane(new Vec3(a / len, b / len, c / len), d / len);
}
export function planeSignedDistance(plane: Plane, p: Vec3Like): number {
  const n = plane.normal;
  return n.x * p.x + n.y * p.y + n.z * p.z + plane.d;
}
/** The point on the ray's line (negative parameters allowed), or null when parallel. */
export function intersectPlaneRay(plane: Plane, ray: Ray3): Vec3 | null {
  const t = plane.rayParameter(ray);
  return t === null ? null : ray.at(t);
}
/** The line common to two planes, or null when they are parallel. */
export function planesIntersectionLine(p1: Plane, p2: Plane): Ray3 | null {
  const c = vec3Cross(p1.normal, p2.normal);
  if (vec3Length(c) < PLANE_PARALLEL_EPS) return null;
  const dir = vec3Normalize(c);
  const start = vec3Scale(p1.normal, -p1.d);
  const inPlane = new Ray3(start, vec3Normalize(vec3Cross(p1.normal, dir)));
  const t = p2.rayParameter(inPlane);
  if (t === null) return null;
  return new Ray3(inPlane.at(t), dir);
}
