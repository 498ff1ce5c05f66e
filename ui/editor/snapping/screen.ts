// Screen measures: every snap decision compares canvas pixels.

import type { Box3 } from '../../geometry/box';
import { vec3Dot, vec3Length, vec3Normalize, type Vec3Like } from '../../geometry/vec3';
import type { ScreenPoint, SnapViewPort } from './types';

/** Pixels between the canvas points of two plan points; Infinity when either cannot be shown. */
export function screenDistance(view: SnapViewPort, a: Vec3Like, b: Vec3Like): number {
  const sa = view.toScreen(a);
  const sb = view.toScreen(b);
  if (!sa || !sb) return Infinity;
  return Math.hypot(sa.x - sb.x, sa.y - sb.y);
}

/** Pixels between a plan point's canvas point and a canvas point. */
export function screenDistanceTo(view: SnapViewPort, a: Vec3Like, s: ScreenPoint | null): number {
  const sa = view.toScreen(a);
  if (!sa || !s) return Infinity;
  return Math.hypot(sa.x - s.x, sa.y - s.y);
}

/** A ball around a plan box: its centre and half its diagonal. */
export interface ExtentBall {
  x: number;
  y: number;
  z: number;
  radius: number;
}

export function ballOfBox(box: Box3): ExtentBall {
  const l = box.lower;
  const h = box.higher;
  return {
    x: (l.x + h.x) / 2,
    y: (l.y + h.y) / 2,
    z: (l.z + h.z) / 2,
    radius: Math.hypot(h.x - l.x, h.y - l.y, h.z - l.z) / 2,
  };
}

/** A circle of the plan: a ball is within reach when its centre lies within r plus its radius of (x, y). */
export interface PlanCircle {
  x: number;
  y: number;
  r: number;
}

/**
 * Whether a ball may hold a point within reach on screen; false only when it
 * surely holds none. In a view looking straight down in parallel the same
 * test is also told as circles of the plan, for a spatial search.
 */
export type ScreenReach = ((ball: ExtentBall) => boolean) & { plan?: readonly PlanCircle[] };

/**
 * A conservative test for "some point of this ball lies within `pixels` of
 * the canvas point": in an orthographic view the ball must come within the
 * matching plan distance of the pick ray's line, in a perspective view
 * within the matching angle of the ray (one pixel never subtends more than
 * the angle of a pixel at the canvas centre). Null when the view gives no
 * ray there, so that nothing may be skipped.
 */
export function screenReach(
  view: SnapViewPort,
  at: ScreenPoint | null,
  pixels: number,
): ScreenReach | null {
  if (!at || !(pixels >= 0) || !Number.isFinite(pixels)) return null;
  const ray = view.screenRay(at);
  if (!ray || vec3Length(ray.dir) === 0) return null;
  const { x: ox, y: oy, z: oz } = ray.origin;
  const { x: dx, y: dy, z: dz } = vec3Normalize(ray.dir);
  const ortho = view.orthographicScale();
  if (ortho !== null && ortho > 0) {
    const reach = pixels * ortho * (1 + 1e-6) + 1e-6;
    const test: ScreenReach = (b) => {
      const vx = b.x - ox;
      const vy = b.y - oy;
      const vz = b.z - oz;
      // Distance of the centre from the ray's line: |v x d|.
      const cx = vy * dz - vz * dy;
      const cy = vz * dx - vx * dz;
      const cz = vx * dy - vy * dx;
      const r = reach + b.radius;
      return cx * cx + cy * cy + cz * cz <= r * r;
    };
    // Looking straight down, the distance from the ray's line is the distance in the plan.
    if (dx === 0 && dy === 0) test.plan = [{ x: ox, y: oy, r: reach }];
    return test;
  }
  const size = view.canvasSize();
  const r0 = view.screenRay({ x: size.width / 2, y: size.height / 2 });
  const r1 = view.screenRay({ x: size.width / 2 + 1, y: size.height / 2 });
  if (!r0 || !r1) return null;
  const perPixel = Math.acos(
    Math.min(1, Math.max(-1, vec3Dot(vec3Normalize(r0.dir), vec3Normalize(r1.dir)))),
  );
  const angle = pixels * perPixel * 1.01 + 1e-9;
  if (!(perPixel > 0) || angle >= Math.PI / 2) return null;
  return (b) => {
    const vx = b.x - ox;
    const vy = b.y - oy;
    const vz = b.z - oz;
    const l = Math.hypot(vx, vy, vz);
    if (l <= b.radius) return true;
    const off = Math.acos(Math.min(1, Math.max(-1, (vx * dx + vy * dy + vz * dz) / l)));
    return off - Math.asin(b.radius / l) <= angle;
  };
}

/** Either reach (null when either cannot skip anything). */
export function eitherReach(a: ScreenReach | null, b: ScreenReach | null): ScreenReach | null {
  if (!a || !b) return null;
  const either: ScreenReach = (ball) => a(ball) || b(ball);
  if (a.plan && b.plan) either.plan = [...a.plan, ...b.plan];
  return either;
}

/**
 * A view's parallel projection as an affine map, worked out from a few of
 * its own screen points near `at`; `stretch` is the most pixels one plan
 * unit can span on screen. Null in a perspective view, or when the screen
 * points do not fit one affine map. Only for bounds with a margin: exact
 * decisions still go through `toScreen`.
 */
export interface ParallelProjection {
  toScreen(p: Vec3Like): ScreenPoint;
  stretch: number;
}

export function parallelProjectionNear(
  view: SnapViewPort,
  at: Vec3Like,
): ParallelProjection | null {
  const ortho = view.orthographicScale();
  if (ortho === null || !(ortho > 0) || !Number.isFinite(ortho)) return null;
  // A step of about a hundred pixels keeps the differences well above rounding.
  const step = 100 * ortho;
  const s0 = view.toScreen(at);
  const sx = view.toScreen({ x: at.x + step, y: at.y, z: at.z });
  const sy = view.toScreen({ x: at.x, y: at.y + step, z: at.z });
  const sz = view.toScreen({ x: at.x, y: at.y, z: at.z + step });
  const sw = view.toScreen({ x: at.x + step, y: at.y + step, z: at.z + step });
  if (!s0 || !sx || !sy || !sz || !sw) return null;
  const ax = (sx.x - s0.x) / step,
    bx = (sy.x - s0.x) / step,
    cx = (sz.x - s0.x) / step;
  const ay = (sx.y - s0.y) / step,
    by = (sy.y - s0.y) / step,
    cy = (sz.y - s0.y) / step;
  const map = (p: Vec3Like): ScreenPoint => {
    const dx = p.x - at.x,
      dy = p.y - at.y,
      dz = p.z - at.z;
    return { x: s0.x + ax * dx + bx * dy + cx * dz, y: s0.y + ay * dx + by * dy + cy * dz };
  };
  const w = map({ x: at.x + step, y: at.y + step, z: at.z + step });
  if (!(Math.hypot(w.x - sw.x, w.y - sw.y) <= 1e-6 * 100 + 1e-9)) return null;
  // The largest singular value of the 2 x 3 linear part: the root of the larger eigenvalue of M Mt.
  const p = ax * ax + bx * bx + cx * cx;
  const q = ax * ay + bx * by + cx * cy;
  const r = ay * ay + by * by + cy * cy;
  const stretch = Math.sqrt((p + r) / 2 + Math.sqrt(((p - r) / 2) ** 2 + q * q));
  if (!Number.isFinite(stretch)) return null;
  return { toScreen: map, stretch };
}
