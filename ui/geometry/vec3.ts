// 3D and homogeneous vectors.

import { formatNumber } from './scalar';
import { DIRECTION_EPS, SAME_DIRECTION_EPS, VEC3_NEAR_EPS } from './tolerances';
import { Vec2, splitNumbers, type Vec2Like } from './vec2';

export class Vec3 {
  x: number;
  y: number;
  z: number;
  /** Missing or NaN arguments, and negative zero, become 0. */
  constructor(x?: number, y?: number, z?: number) {
    this.x = x || 0;
    this.y = y || 0;
    this.z = z || 0;
  }
  /** Assigns in place; with no argument the vector is cleared. */
  set(x = 0, y = 0, z = 0): this {
    this.x = x;
    this.y = y;
    this.z = z;
    return this;
  }
  add(v: Vec3): Vec3 {
    return raw3(this.x + v.x, this.y + v.y, this.z + v.z);
  }
  sub(v: Vec3): Vec3 {
    return raw3(this.x - v.x, this.y - v.y, this.z - v.z);
  }
  scale(s: number): Vec3 {
    return raw3(this.x * s, this.y * s, this.z * s);
  }
  addScaled(v: Vec3, s: number): Vec3 {
    return raw3(this.x + v.x * s, this.y + v.y * s, this.z + v.z * s);
  }
  negate(): Vec3 {
    return raw3(-this.x, -this.y, -this.z);
  }
  dot(v: Vec3): number {
    return this.x * v.x + this.y * v.y + this.z * v.z;
  }
  cross(v: Vec3): Vec3 {
    return vec3Cross(this, v);
  }
  length(): number {
    return Math.sqrt(this.x * this.x + this.y * this.y + this.z * this.z);
  }
  lengthSquared(): number {
    return this.x * this.x + this.y * this.y + this.z * this.z;
  }
  normalize(): Vec3 {
    return vec3Normalize(this);
  }
  maxComponent(): number {
    return Math.max(this.x, this.y, this.z);
  }
  minComponent(): number {
    return Math.min(this.x, this.y, this.z);
  }
  distance(v: Vec3): number {
    return Math.sqrt(vec3DistanceSquared(this, v));
  }
  distanceSquared(v: Vec3): number {
    return vec3DistanceSquared(this, v);
  }
  clone(): Vec3 {
    return raw3(this.x, this.y, this.z);
  }
  toString(digits = 10): string {
    return formatNumber(this.x, digits) + ',' + formatNumber(this.y, digits) + ',' + formatNumber(this.z, digits);
  }
}

/** Homogeneous vector, made and used by matrix4TransformVec4. */
export class Vec4 {
  data: [number, number, number, number];
  constructor(x = 0, y = 0, z = 0, w = 0) {
    this.data = [x, y, z, w];
  }
}

// Arithmetic results bypass the constructor's clean-up so that a NaN produced
// by arithmetic stays visible instead of silently becoming 0.
function raw3(x: number, y: number, z: number): Vec3 {
  const v = new Vec3();
  v.x = x;
  v.y = y;
  v.z = z;
  return v;
}

export const VEC3_ZERO: Readonly<Vec3> = Object.freeze(new Vec3(0, 0, 0));
export const AXIS_X: Readonly<Vec3> = Object.freeze(new Vec3(1, 0, 0));
export const AXIS_Y: Readonly<Vec3> = Object.freeze(new Vec3(0, 1, 0));
export const AXIS_Z: Readonly<Vec3> = Object.freeze(new Vec3(0, 0, 1));

export type Vec3Like = Readonly<{ x: number; y: number; z: number }>;

function out3(out: Vec3 | undefined, x: number, y: number, z: number): Vec3 {
  if (out) {
    out.x = x;
    out.y = y;
    out.z = z;
    return out;
  }
  return raw3(x, y, z);
}

// ---- Vec3 functions ----

export function makeVec3(x = 0, y = 0, z = 0): Vec3 {
  return new Vec3(x, y, z);
}
/** Vec3 from "x,y,z"; missing or unreadable parts read as 0. */
export function parseVec3(text: string | null | undefined): Vec3 {
  const [x, y, z] = splitNumbers(text, 3);
  return new Vec3(x, y, z);
}
export function vec3Add(a: Vec3Like, b: Vec3Like, out?: Vec3): Vec3 {
  return out3(out, a.x + b.x, a.y + b.y, a.z + b.z);
}
export function vec3Sub(a: Vec3Like, b: Vec3Like, out?: Vec3): Vec3 {
  return out3(out, a.x - b.x, a.y - b.y, a.z - b.z);
}
export function vec3Scale(v: Vec3Like, s: number, out?: Vec3): Vec3 {
  return out3(out, v.x * s, v.y * s, v.z * s);
}
export function vec3Lerp(a: Vec3Like, b: Vec3Like, t: number, out?: Vec3): Vec3 {
  return out3(out, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}
export function vec3Copy(src: Vec3Like, out: Vec3): Vec3 {
  out.x = src.x;
  out.y = src.y;
  out.z = src.z;
  return out;
}
export function vec3Min(a: Vec3Like, b: Vec3Like, out?: Vec3): Vec3 {
  return out3(out, Math.min(a.x, b.x), Math.min(a.y, b.y), Math.min(a.z, b.z));
}
export function vec3Max(a: Vec3Like, b: Vec3Like, out?: Vec3): Vec3 {
  return out3(out, Math.max(a.x, b.x), Math.max(a.y, b.y), Math.max(a.z, b.z));
}
export function vec3AddScaled(a: Vec3Like, b: Vec3Like, s: number, out?: Vec3): Vec3 {
  return out3(out, a.x + b.x * s, a.y + b.y * s, a.z + b.z * s);
}
export function vec3Multiply(a: Vec3Like, b: Vec3Like, out?: Vec3): Vec3 {
  return out3(out, a.x * b.x, a.y * b.y, a.z * b.z);
}
export function vec3Negate(v: Vec3Like, out?: Vec3): Vec3 {
  return out3(out, -v.x, -v.y, -v.z);
}
export function vec3Sum(list: readonly Vec3Like[]): Vec3 {
  let x = 0;
  let y = 0;
  let z = 0;
  for (const v of list) {
    x += v.x;
    y += v.y;
    z += v.z;
  }
  return raw3(x, y, z);
}
export function vec3Offset(p: Vec3Like, dx: number, dy = 0, dz = 0): Vec3 {
  return raw3(p.x + dx, p.y + dy, p.z + dz);
}
export function vec3Length(v: Vec3Like): number {
  return Math.sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
export function vec3LengthSquared(v: Vec3Like): number {
  return v.x * v.x + v.y * v.y + v.z * v.z;
}
export function vec3Distance(a: Vec3Like, b: Vec3Like): number {
  return Math.sqrt(vec3DistanceSquared(a, b));
}
export function vec3DistanceSquared(a: Vec3Like, b: Vec3Like): number {
  const dx = a.x - b.x;
  const dy = a.y - b.y;
  const dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}
export function vec3Dot(a: Vec3Like, b: Vec3Like): number {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
/** a x b; out may be a or b. */
export function vec3Cross(a: Vec3Like, b: Vec3Like, out?: Vec3): Vec3 {
  const x = a.y * b.z - a.z * b.y;
  const y = a.z * b.x - a.x * b.z;
  const z = a.x * b.y - a.y * b.x;
  return out3(out, x, y, z);
}
/** Unit vector; the zero vector when the length is below 2^-52. */
export function vec3Normalize(v: Vec3Like, out?: Vec3): Vec3 {
  const len = Math.sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(len >= DIRECTION_EPS)) return out3(out, 0, 0, 0);
  return out3(out, v.x / len, v.y / len, v.z / len);
}
export function vec3Direction(from: Vec3Like, to: Vec3Like): Vec3 {
  return vec3Normalize(raw3(to.x - from.x, to.y - from.y, to.z - from.z));
}
export function vec3Equals(a: Vec3Like, b: Vec3Like): boolean {
  return a.x === b.x && a.y === b.y && a.z === b.z;
}
/** Unit vectors within one arc second of each other. */
export function vec3SameDirection(a: Vec3Like, b: Vec3Like): boolean {
  return Math.abs(vec3Dot(a, b) - 1) <= SAME_DIRECTION_EPS;
}
export function vec3Near(a: Vec3Like, b: Vec3Like, eps = VEC3_NEAR_EPS): boolean {
  return vec3Distance(a, b) < eps;
}
export function vec3FromAngle(angle: number): Vec3 {
  return raw3(Math.cos(angle), Math.sin(angle), 0);
}
/** Axis of the largest component; a tie goes to the later axis. */
export function vec3MaxAxis(v: Vec3Like): 0 | 1 | 2 {
  if (v.x > v.y && v.x > v.z) return 0;
  return v.y > v.z ? 1 : 2;
}
/** Axis of the largest absolute component; a tie goes to the later axis. */
export function vec3DominantAxis(v: Vec3Like): 0 | 1 | 2 {
  const ax = Math.abs(v.x);
  const ay = Math.abs(v.y);
  const az = Math.abs(v.z);
  if (ax > ay && ax > az) return 0;
  return ay > az ? 1 : 2;
}
export function vec3Component(v: Vec3Like, axis: number): number {
  return axis === 0 ? v.x : axis === 1 ? v.y : v.z;
}
/** The axis of the smallest absolute component (ties towards X, then Y): a seed for a perpendicular. */
export function leastAlignedAxis(v: Vec3Like): Readonly<Vec3> {
  const ax = Math.abs(v.x);
  const ay = Math.abs(v.y);
  const az = Math.abs(v.z);
  if (ax <= ay && ax <= az) return AXIS_X;
  return ay <= az ? AXIS_Y : AXIS_Z;
}

export function vec3FromVec2(p: Vec2Like): Vec3 {
  return new Vec3(p.x, p.y, 0);
}
/** The plan projection: z is dropped. */
export function vec2FromVec3(p: Vec3Like): Vec2 {
  return new Vec2(p.x, p.y);
}
