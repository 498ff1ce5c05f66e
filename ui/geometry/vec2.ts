// 2D vectors: points and directions in the plan plane.
//
// Both a class vocabulary (methods returning new vectors) and free functions
// (with optional `out` arguments) are offered; they compute the same things.

import { formatNumber, parseFloatOr } from './scalar';
import { DIRECTION_EPS, VEC2_NEAR_EPS } from './tolerances';

export class Vec2 {
  x: number;
  y: number;
  constructor(x = 0, y = 0) {
    this.x = x;
    this.y = y;
  }
  set(x: number, y: number): this {
    this.x = x;
    this.y = y;
    return this;
  }
  add(v: Vec2): Vec2 {
    return new Vec2(this.x + v.x, this.y + v.y);
  }
  sub(v: Vec2): Vec2 {
    return new Vec2(this.x - v.x, this.y - v.y);
  }
  scale(s: number): Vec2 {
    return new Vec2(this.x * s, this.y * s);
  }
  addScaled(v: Vec2, s: number): Vec2 {
    return new Vec2(this.x + v.x * s, this.y + v.y * s);
  }
  negate(): Vec2 {
    return new Vec2(-this.x, -this.y);
  }
  dot(v: Vec2): number {
    return this.x * v.x + this.y * v.y;
  }
  cross(v: Vec2): number {
    return this.x * v.y - this.y * v.x;
  }
  length(): number {
    return Math.hypot(this.x, this.y);
  }
  lengthSquared(): number {
    return this.x * this.x + this.y * this.y;
  }
  normalize(): Vec2 {
    return vec2Normalize(this);
  }
  /** Turned counter-clockwise by the angle. */
  rotate(angle: number): Vec2 {
    const c = Math.cos(angle);
    const s = Math.sin(angle);
    return new Vec2(this.x * c - this.y * s, this.x * s + this.y * c);
  }
  /** Signed angle that turns this vector onto v. */
  angle(v: Vec2): number {
    return vec2SignedAngle(this, v);
  }
  floor(): Vec2 {
    return new Vec2(Math.floor(this.x), Math.floor(this.y));
  }
  maxComponent(): number {
    return Math.max(this.x, this.y);
  }
  minComponent(): number {
    return Math.min(this.x, this.y);
  }
  distance(v: Vec2): number {
    return Math.hypot(this.x - v.x, this.y - v.y);
  }
  distanceSquared(v: Vec2): number {
    const dx = this.x - v.x;
    const dy = this.y - v.y;
    return dx * dx + dy * dy;
  }
  clone(): Vec2 {
    return new Vec2(this.x, this.y);
  }
  toString(digits = 10): string {
    return formatNumber(this.x, digits) + ',' + formatNumber(this.y, digits);
  }
}

export const VEC2_UNIT_X: Readonly<Vec2> = Object.freeze(new Vec2(1, 0));

/** A read-only view of a vector: what every function accepts. */
export type Vec2Like = Readonly<{ x: number; y: number }>;

function out2(out: Vec2 | undefined, x: number, y: number): Vec2 {
  if (out) {
    out.x = x;
    out.y = y;
    return out;
  }
  return new Vec2(x, y);
}
export function splitNumbers(text: string | null | undefined, count: number): number[] {
  const result = new Array<number>(count).fill(0);
  if (!text) return result;
  const parts = text.split(',');
  // A number too large to hold (1e400) is as unreadable as text: no coordinate is infinite.
  for (let i = 0; i < count && i < parts.length; i++) {
    const v = parseFloatOr(parts[i], 0);
    result[i] = Number.isFinite(v) ? v : 0;
  }
  return result;
}

// ---- Vec2 functions ----

export function makeVec2(x = 0, y = 0): Vec2 {
  return new Vec2(x, y);
}
/** Vec2 from "x,y"; missing or unreadable parts read as 0. */
export function parseVec2(text: string | null | undefined): Vec2 {
  const [x, y] = splitNumbers(text, 2);
  return new Vec2(x, y);
}
export function vec2Add(a: Vec2Like, b: Vec2Like, out?: Vec2): Vec2 {
  return out2(out, a.x + b.x, a.y + b.y);
}
export function vec2Sub(a: Vec2Like, b: Vec2Like, out?: Vec2): Vec2 {
  return out2(out, a.x - b.x, a.y - b.y);
}
export function vec2Scale(v: Vec2Like, s: number, out?: Vec2): Vec2 {
  return out2(out, v.x * s, v.y * s);
}
export function vec2Lerp(a: Vec2Like, b: Vec2Like, t: number, out?: Vec2): Vec2 {
  return out2(out, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
}
export function vec2Copy(src: Vec2Like, out: Vec2): Vec2 {
  out.x = src.x;
  out.y = src.y;
  return out;
}
export function vec2Min(a: Vec2Like, b: Vec2Like, out?: Vec2): Vec2 {
  return out2(out, Math.min(a.x, b.x), Math.min(a.y, b.y));
}
export function vec2Max(a: Vec2Like, b: Vec2Like, out?: Vec2): Vec2 {
  return out2(out, Math.max(a.x, b.x), Math.max(a.y, b.y));
}
export function vec2Length(v: Vec2Like): number {
  return Math.hypot(v.x, v.y);
}
export function vec2LengthSquared(v: Vec2Like): number {
  return v.x * v.x + v.y * v.y;
}
export function vec2Distance(a: Vec2Like, b: Vec2Like): number {
  return Math.hypot(a.x - b.x, a.y - b.y);
}
export function vec2DistanceSquared(a: Vec2Like, b: Vec2Like): number {
  const dx = a.x - b.x;
  const dy = a.y - b.y;
  return dx * dx + dy * dy;
}
export function vec2Dot(a: Vec2Like, b: Vec2Like): number {
  return a.x * b.x + a.y * b.y;
}
/** Positive when b lies counter-clockwise of a. */
export function vec2Cross(a: Vec2Like, b: Vec2Like): number {
  return a.x * b.y - a.y * b.x;
}
/** Turned +90 degrees: to the left of a direction in the plan. */
export function vec2Perp(v: Vec2Like): Vec2 {
  return new Vec2(-v.y, v.x);
}
export const vec2Normal = vec2Perp;
/** Unit vector; (1, 0) when the length is at most 2^-52. */
export function vec2Normalize(v: Vec2Like, out?: Vec2): Vec2 {
  const len = Math.hypot(v.x, v.y);
  if (!(len > DIRECTION_EPS)) return out2(out, 1, 0);
  return out2(out, v.x / len, v.y / len);
}
export function vec2Direction(from: Vec2Like, to: Vec2Like): Vec2 {
  return vec2Normalize(new Vec2(to.x - from.x, to.y - from.y));
}
/** Unsigned angle 0..pi; 0 when either vector has no length. */
export function vec2AngleBetween(a: Vec2Like, b: Vec2Like): number {
  const lengths = Math.hypot(a.x, a.y) * Math.hypot(b.x, b.y);
  if (lengths < DIRECTION_EPS) return 0;
  const c = (a.x * b.x + a.y * b.y) / lengths;
  return Math.acos(Math.min(1, Math.max(-1, c)));
}
/** Signed angle in [-pi, pi] that turns a onto b. */
export function vec2SignedAngle(a: Vec2Like, b: Vec2Like): number {
  return Math.atan2(a.x * b.y - a.y * b.x, a.x * b.x + a.y * b.y);
}
export function vec2Near(a: Vec2Like, b: Vec2Like, eps = VEC2_NEAR_EPS): boolean {
  return Math.hypot(a.x - b.x, a.y - b.y) < eps;
}
export function vec2FromAngle(angle: number, length = 1): Vec2 {
  return new Vec2(Math.cos(angle) * length, Math.sin(angle) * length);
}
export function vec2Offset(p: Vec2Like, dx: number, dy = 0): Vec2 {
  return new Vec2(p.x + dx, p.y + dy);
}
export function vec2OffsetBack(p: Vec2Like, dx: number, dy = 0): Vec2 {
  return new Vec2(p.x - dx, p.y - dy);
}
/** p moved by d to the left of the unit direction dir (to the right for negative d). */
export function vec2OffsetLeft(p: Vec2Like, dir: Vec2Like, d: number): Vec2 {
  return new Vec2(p.x - dir.y * d, p.y + dir.x * d);
}
export function vec2OffsetPolar(p: Vec2Like, angle: number, d: number): Vec2 {
  return new Vec2(p.x + d * Math.cos(angle), p.y + d * Math.sin(angle));
}
