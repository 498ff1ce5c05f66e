// The work plane's representations in the workplane editor: a height for horizontal planes,
// an origin with a normal (or its azimuth and elevation), three points, and the equation
// n·p + d = 0. Each is worked out from the plane itself, so that editing one updates the others.

import { Plane, planeFromPointNormal, planeFromPoints } from '../geometry/plane';
import { Vec3, vec3Cross, vec3Normalize, vec3Scale, type Vec3Like } from '../geometry/vec3';

const DEG = 180 / Math.PI;

/** True when the plane lies flat: its normal points straight up or down. */
export function isHorizontalPlane(plane: Plane): boolean {
  return Math.abs(Math.abs(plane.normal.z) - 1) < 1e-9;
}

/** The horizontal plane through (0, 0, height). */
export function horizontalPlane(height: number): Plane {
  return new Plane(new Vec3(0, 0, 1), -height);
}

/** The height of a horizontal plane (−d; the plane's offset along z for a downward normal too). */
export function planeHeight(plane: Plane): number {
  return plane.normal.z < 0 ? plane.d : -plane.d;
}

/** The point of the plane nearest the coordinate origin: −d·n. */
export function planeOrigin(plane: Plane): Vec3 {
  return vec3Scale(plane.normal, -plane.d);
}

/** Two unit vectors in the plane, at right angles to each other and to the normal. */
export function inPlaneAxes(normal: Vec3Like): { u: Vec3; v: Vec3 } {
  const a = Math.abs(normal.z) > 0.9 ? new Vec3(0, 1, 0) : new Vec3(0, 0, 1);
  const u = vec3Normalize(vec3Cross(normal, a));
  const v = vec3Normalize(vec3Cross(normal, u));
  return { u, v };
}

/** The three points the editor offers for a plane: origin + 10u, origin + 10v, origin − 10u. */
export function defaultThreePoints(plane: Plane): [Vec3, Vec3, Vec3] {
  const o = planeOrigin(plane);
  const { u, v } = inPlaneAxes(plane.normal);
  return [o.addScaled(u, 10), o.addScaled(v, 10), o.addScaled(u, -10)];
}

/** The plane through three points; null when they do not span one. */
export function planeThroughPoints(a: Vec3Like, b: Vec3Like, c: Vec3Like): Plane | null {
  return planeFromPoints(a, b, c);
}

/** The plane through a point with a normal; null for a zero normal. */
export function planeThroughOrigin(origin: Vec3Like, normal: Vec3Like): Plane | null {
  if (!(Math.hypot(normal.x, normal.y, normal.z) > 0)) return null;
  return planeFromPointNormal(origin, normal);
}

/** Azimuth in [0°, 360°) and elevation in [−90°, 90°] of a unit normal. */
export function normalAngles(normal: Vec3Like): { azimuth: number; elevation: number } {
  let azimuth = Math.atan2(normal.y, normal.x) * DEG;
  if (azimuth < 0) azimuth += 360;
  if (azimuth >= 360) azimuth -= 360;
  const elevation = Math.asin(Math.max(-1, Math.min(1, normal.z))) * DEG;
  return { azimuth, elevation };
}

/** The unit normal of an azimuth and an elevation (degrees; the elevation kept within ±90°). */
export function normalFromAngles(azimuth: number, elevation: number): Vec3 {
  const el = Math.max(-90, Math.min(90, elevation)) / DEG;
  const az = azimuth / DEG;
  return new Vec3(Math.cos(el) * Math.cos(az), Math.cos(el) * Math.sin(az), Math.sin(el));
}

const signed = (v: number): string => {
  const t = v.toFixed(2);
  // −0.004 reads as "-0.00"; a value that rounds to zero is shown as "+0.00".
  const shown = Number(t) === 0 ? '0.00' : t;
  return shown.startsWith('-') ? shown : '+' + shown;
};

/**
 * The equation as text: the normal's signed components with two decimals, each followed by its
 * letter, then the offset as the length formatter gives it (signed as well).
 */
export function planeEquationText(plane: Plane, formatLength: (mm: number) => string): string {
  const n = plane.normal;
  const d = formatLength(plane.d);
  return (
    signed(n.x) +
    'x ' +
    signed(n.y) +
    'y ' +
    signed(n.z) +
    'z ' +
    (d.startsWith('-') || d.startsWith('\u2212') ? d : '+' + d)
  );
}
