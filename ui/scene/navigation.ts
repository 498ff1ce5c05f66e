// Camera navigation of the scene viewer as plain arithmetic: the orbit pose
// around a pivot, the trackball turn, wheel and gesture zoom, the 2D zoom
// that keeps the point under the pointer in place, and fitting a plan box.
// Screen points are canvas pixels with y counted from the bottom, as the
// canvas view reports them.

import { Box3 } from '../geometry/box';
import { Pose } from '../geometry/pose';
import { Vec3, vec3Cross, vec3Normalize, type Vec3Like } from '../geometry/vec3';

export interface CanvasPoint {
  x: number;
  y: number;
}

/** Where an orbiting camera stands: above (height) and beside (distance, angle) the pivot. */
export interface OrbitState {
  pivot: Vec3;
  height: number;
  /** Horizontal distance from the pivot. */
  distance: number;
  /** Radians from +X, counter-clockwise seen from above. */
  angle: number;
}

/** 0: none (the plan view pans and zooms), 1: orbit around the pivot, 2: trackball. */
export type NavigationMode = 0 | 1 | 2;

/** Closest an orbit or a zoom comes to the pivot. */
export const MIN_ORBIT_DISTANCE = 0.01;

/** An empty or flat box is fitted as an A4 page in millimetres. */
export const EMPTY_FIT_SIZE = Object.freeze({ x: 210, y: 297 });

/**
 * The orbit a viewer starts with: level with the pivot at the origin, 100
 * units away. It frames nothing in particular, so a view that still holds
 * it has not been placed yet.
 */
export function initialOrbit(): OrbitState {
  return { pivot: new Vec3(), height: 0, distance: 100, angle: 0 };
}

/** Whether an orbit is still the one a viewer starts with. */
export function isInitialOrbit(o: OrbitState): boolean {
  const i = initialOrbit();
  return (
    o.pivot.x === i.pivot.x &&
    o.pivot.y === i.pivot.y &&
    o.pivot.z === i.pivot.z &&
    o.height === i.height &&
    o.distance === i.distance &&
    o.angle === i.angle
  );
}

export function copyOrbit(o: OrbitState): OrbitState {
  return { pivot: o.pivot.clone(), height: o.height, distance: o.distance, angle: o.angle };
}

/**
 * The camera of an orbit: the eye at pivot + (cos a · d, sin a · d, h),
 * looking at the pivot, +Z up. Straight above or below the pivot (d below
 * 0.01) the camera looks along the vertical with the screen's top towards
 * the side the angle looks at, so that a turn of the angle turns the view.
 */
export function orbitPose(o: OrbitState): Pose {
  const c = Math.cos(o.angle);
  const s = Math.sin(o.angle);
  const eye = new Vec3(
    o.pivot.x + c * o.distance,
    o.pivot.y + s * o.distance,
    o.pivot.z + o.height,
  );
  if (o.distance < MIN_ORBIT_DISTANCE) {
    // the limits of the general pose as the distance shrinks to 0
    return o.height < 0
      ? new Pose(eye, new Vec3(0, 0, -1), new Vec3(c, s, 0))
      : new Pose(eye, new Vec3(0, 0, 1), new Vec3(-c, -s, 0));
  }
  const dir = vec3Normalize({ x: eye.x - o.pivot.x, y: eye.y - o.pivot.y, z: eye.z - o.pivot.z });
  return new Pose(eye, dir, new Vec3(0, 0, 1));
}

/** The orbit whose camera stands at eye and looks at pivot. */
export function orbitLookingFromTo(eye: Vec3Like, pivot: Vec3Like): OrbitState {
  const dx = eye.x - pivot.x;
  const dy = eye.y - pivot.y;
  return {
    pivot: new Vec3(pivot.x, pivot.y, pivot.z),
    height: eye.z - pivot.z,
    distance: Math.hypot(dx, dy),
    angle: Math.atan2(dy, dx),
  };
}

/** Model units per pixel of pointer motion: the larger horizontal size of the scene / 4000, else 1. */
export function motionSpeed(bounds: Box3): number {
  if (bounds.isEmpty) return 1;
  const size = bounds.size();
  const s = Math.max(size.x, size.y) / 4000;
  return s > 0 ? s : 1;
}

/** The screen's right of a camera pose (whose direction points back at the eye). */
export function screenRight(pose: Pose): Vec3 {
  return vec3Normalize(vec3Cross(pose.up, pose.dir));
}

/** v turned by angle (radians, right-handed) about the unit axis. */
export function rotateAbout(v: Vec3Like, axis: Vec3Like, angle: number): Vec3 {
  const c = Math.cos(angle);
  const s = Math.sin(angle);
  const k = axis;
  const d = k.x * v.x + k.y * v.y + k.z * v.z;
  const kx = k.y * v.z - k.z * v.y;
  const ky = k.z * v.x - k.x * v.z;
  const kz = k.x * v.y - k.y * v.x;
  return new Vec3(
    v.x * c + kx * s + k.x * d * (1 - c),
    v.y * c + ky * s + k.y * d * (1 - c),
    v.z * c + kz * s + k.z * d * (1 - c),
  );
}

/**
 * A trackball turn for a pointer motion d (canvas pixels, y up): the pose
 * turns about the pivot by −2π·|d| / max(width, height) around
 * normalize((right·d.x − up·d.y) × direction), right being the pose's
 * direction × up. The scene follows the pointer. Motions of 0.1 px or less
 * change nothing.
 */
export function trackballPose(
  pose: Pose,
  pivot: Vec3Like,
  d: CanvasPoint,
  width: number,
  height: number,
): Pose {
  const len = Math.hypot(d.x, d.y);
  if (!(len > 0.1)) return pose.clone();
  const right = vec3Cross(pose.dir, pose.up);
  const u = pose.up;
  const m = {
    x: right.x * d.x - u.x * d.y,
    y: right.y * d.x - u.y * d.y,
    z: right.z * d.x - u.z * d.y,
  };
  const axis = vec3Normalize(vec3Cross(m, pose.dir));
  const angle = (-2 * Math.PI * len) / Math.max(width, height, 1);
  const rel = {
    x: pose.position.x - pivot.x,
    y: pose.position.y - pivot.y,
    z: pose.position.z - pivot.z,
  };
  const r = rotateAbout(rel, axis, angle);
  return new Pose(
    { x: pivot.x + r.x, y: pivot.y + r.y, z: pivot.z + r.z },
    rotateAbout(pose.dir, axis, angle),
    rotateAbout(pose.up, axis, angle),
  );
}

/** The step of an additive zoom: a tenth of the distance close to the pivot, else the motion speed. */
function zoomStep(distance: number, speed: number): number {
  return distance < 1 ? 0.1 * distance : speed;
}

/** The distance after a two-finger scroll (a pan gesture) of pan.y in 3D. */
export function scrollDistance(
  distance: number,
  panY: number,
  multiplicative: boolean,
  speed: number,
  min = MIN_ORBIT_DISTANCE,
): number {
  const d = multiplicative
    ? distance * Math.pow(1.01, panY)
    : distance + panY * zoomStep(distance, speed) * 0.1;
  return Math.max(min, d);
}

/** The distance after a zoom: a pinch factor divides it; a wheel delta grows or shrinks it. */
export function zoomDistance(
  distance: number,
  factor: number,
  delta: number | undefined,
  multiplicative: boolean,
  speed: number,
  min = MIN_ORBIT_DISTANCE,
): number {
  let d: number;
  if (delta === undefined) d = distance / factor;
  else if (multiplicative) d = distance * Math.pow(1.1, delta / 100);
  else d = distance + delta * zoomStep(distance, speed);
  return Math.max(min, d);
}

/** The 2D zoom factor of a gesture: its own, or for a wheel 1.1 up (negative delta) and 0.9 down. */
export function zoomFactor2d(factor: number, delta: number | undefined): number {
  if (delta === undefined) return factor;
  return delta < 0 ? 1.1 : 0.9;
}

/** A plan-view camera: looking down along −Z at (x, y), +Y up the screen. */
export function planCamera(x: number, y: number, z = 0): Pose {
  return new Pose(new Vec3(x, y, z), new Vec3(0, 0, 1), new Vec3(0, 1, 0));
}

/**
 * The 2D camera and scale after zooming by factor about the canvas point
 * centre: the model point under centre stays there, then the view moves with
 * the gesture's pan. A scale that would not be positive keeps the old one.
 */
export function zoom2dAt(
  camera: Pose,
  scale: number,
  factor: number,
  centre: CanvasPoint,
  width: number,
  height: number,
  pan: CanvasPoint | undefined,
): { camera: Pose; scale: number } {
  const next = Math.max(0, scale * factor);
  const s = next > 0 && Number.isFinite(next) ? next : scale;
  const ox = centre.x - width / 2;
  const oy = centre.y - height / 2;
  const mx = camera.position.x + ox / scale;
  const my = camera.position.y + oy / scale;
  const px = pan?.x ?? 0;
  const py = pan?.y ?? 0;
  const at = camera.position.clone();
  at.x = mx - ox / s - px / s;
  at.y = my - oy / s - py / s;
  return { camera: camera.withPosition(at), scale: s };
}

/**
 * The plan-view camera that shows the box in a canvas of width × height
 * pixels with margin on every side and topOffset more at the top. A box with
 * no width or no depth counts as 210 × 297. When the canvas leaves no room
 * (a pane not laid out yet) the current scale is kept and only the centre moves.
 */
export function fit2dCamera(
  box: Box3,
  width: number,
  height: number,
  margin: number,
  topOffset: number,
  currentScale: number,
): { camera: Pose; scale: number } {
  const w = width - 2 * margin;
  const h = height - 2 * margin - topOffset;
  const size = box.isEmpty ? new Vec3() : box.size();
  const flat = !(size.x > 0 && size.y > 0);
  const sx = flat ? EMPTY_FIT_SIZE.x : size.x;
  const sy = flat ? EMPTY_FIT_SIZE.y : size.y;
  const fitted = Math.min(w / Math.max(sx, 1), h / Math.max(sy, 1));
  const scale = fitted > 0 && Number.isFinite(fitted) ? fitted : currentScale;
  const cx = box.isEmpty ? 0 : (box.lower.x + box.higher.x) / 2;
  const cy = box.isEmpty ? 0 : (box.lower.y + box.higher.y) / 2;
  return { camera: planCamera(cx, cy + topOffset / 2 / scale), scale };
}

/** How far a pinch pan of the orbit moves the pivot: s model units per pixel, a the orbit angle. */
export function orbitPanDelta(angle: number, pan: CanvasPoint, s: number): Vec3 {
  const c = Math.cos(angle);
  const n = Math.sin(angle);
  return new Vec3((c * pan.y + n * pan.x) * s, (n * pan.y - c * pan.x) * s, 0);
}
