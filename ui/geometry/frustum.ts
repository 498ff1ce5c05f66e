// The view frustum: six planes whose normals point inwards.

import { Plane, planeFromCoefficients, planeSignedDistance, planesIntersectionLine, intersectPlaneRay } from './plane';
import { Vec3, type Vec3Like } from './vec3';
import type { Matrix4 } from './matrix';
import type { Sphere } from './ray';

export class Frustum {
  left = new Plane();
  right = new Plane();
  top = new Plane();
  bottom = new Plane();
  near = new Plane();
  far = new Plane();
}

/** Fills the six planes from the rows of a view-projection matrix. */
export function frustumFromMatrix(frustum: Frustum, viewProjection: Matrix4): Frustum {
  const [r0, r1, r2, r3] = viewProjection.rows;
  const plane = (s0: number, row: readonly number[]): Plane =>
    planeFromCoefficients(r3[0] + s0 * row[0], r3[1] + s0 * row[1], r3[2] + s0 * row[2], r3[3] + s0 * row[3]);
  frustum.left = plane(1, r0);
  frustum.right = plane(-1, r0);
  frustum.top = plane(-1, r1);
  frustum.bottom = plane(1, r1);
  frustum.near = plane(1, r2);
  frustum.far = plane(-1, r2);
  return frustum;
}

function corner(a: Plane, b: Plane, side: Plane): Vec3 {
  const line = planesIntersectionLine(a, b);
  const p = line ? intersectPlaneRay(side, line) : null;
  return p ?? new Vec3(NaN, NaN, NaN);
}

/** Near-top-left, near-top-right, near-bottom-right, near-bottom-left, then the same on the far plane. */
export function frustumCorners(f: Frustum): Vec3[] {
  const r: Vec3[] = [];
  for (const cap of [f.near, f.far]) {
    r.push(corner(cap, f.top, f.left), corner(cap, f.top, f.right), corner(cap, f.bottom, f.right), corner(cap, f.bottom, f.left));
  }
  return r;
}

const PLANE_NAMES = ['left', 'right', 'top', 'bottom', 'near', 'far'] as const;

export function sphereOutsideFrustum(f: Frustum, sphere: Sphere): boolean {
  for (const name of PLANE_NAMES) if (planeSignedDistance(f[name], sphere.center) < -sphere.radius) return true;
  return false;
}

/** All three points behind one of the near, left, top, right or bottom planes; the far plane is not tested. */
export function triangleOutsideFrustum(f: Frustum, a: Vec3Like, b: Vec3Like, c: Vec3Like): boolean {
  for (const plane of [f.near, f.left, f.top, f.right, f.bottom]) {
    if (planeSignedDistance(plane, a) < 0 && planeSignedDistance(plane, b) < 0 && planeSignedDistance(plane, c) < 0) return true;
  }
  return false;
}
