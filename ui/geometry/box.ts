// Axis-aligned boxes in 2D and 3D. All comparisons are inclusive.
// The corners of an empty box carry no meaning; the first point or box added replaces them.

import { relativeTolerance } from './tolerances';
import { Vec2, type Vec2Like } from './vec2';
import { Vec3, type Vec3Like } from './vec3';
import type { Matrix4 } from './matrix';
import { makeSphere, type Ray3, type Sphere } from './ray';

export class Box2 {
  lower: Vec2;
  higher: Vec2;
  isEmpty: boolean;
  /** No point: empty at the origin; one point: a box at it; two points: the box spanning them. */
  constructor(p1?: Vec2Like, p2?: Vec2Like) {
    if (!p1) {
      this.lower = new Vec2();
      this.higher = new Vec2();
      this.isEmpty = true;
    } else if (!p2) {
      this.lower = new Vec2(p1.x, p1.y);
      this.higher = new Vec2(p1.x, p1.y);
      this.isEmpty = false;
    } else {
      this.lower = new Vec2(Math.min(p1.x, p2.x), Math.min(p1.y, p2.y));
      this.higher = new Vec2(Math.max(p1.x, p2.x), Math.max(p1.y, p2.y));
      this.isEmpty = false;
    }
  }
  addPoint(p: Vec2Like): this {
    if (this.isEmpty) {
      this.lower.set(p.x, p.y);
      this.higher.set(p.x, p.y);
      this.isEmpty = false;
    } else {
      if (p.x < this.lower.x) this.lower.x = p.x;
      if (p.y < this.lower.y) this.lower.y = p.y;
      if (p.x > this.higher.x) this.higher.x = p.x;
      if (p.y > this.higher.y) this.higher.y = p.y;
    }
    return this;
  }
  addPoints(points: Iterable<Vec2Like>): this {
    for (const p of points) this.addPoint(p);
    return this;
  }
  addBox(box: Box2): this {
    if (box.isEmpty) return this;
    if (this.isEmpty) {
      this.lower.set(box.lower.x, box.lower.y);
      this.higher.set(box.higher.x, box.higher.y);
      this.isEmpty = false;
      return this;
    }
    this.addPoint(box.lower);
    return this.addPoint(box.higher);
  }
  size(): Vec2 {
    return new Vec2(this.higher.x - this.lower.x, this.higher.y - this.lower.y);
  }
  expand(margin: number): this {
    return this.expandByVector({ x: margin, y: margin });
  }
  expandByVector(v: Vec2Like): this {
    this.lower.x -= v.x;
    this.lower.y -= v.y;
    this.higher.x += v.x;
    this.higher.y += v.y;
    return this;
  }
  contains(p: Vec2Like, margin = 0): boolean {
    return (
      !this.isEmpty &&
      p.x >= this.lower.x - margin &&
      p.x <= this.higher.x + margin &&
      p.y >= this.lower.y - margin &&
      p.y <= this.higher.y + margin
    );
  }
  containsBox(box: Box2, margin = 0): boolean {
    if (this.isEmpty || box.isEmpty) return false;
    return (
      box.lower.x - margin >= this.lower.x - margin &&
      box.higher.x + margin <= this.higher.x + margin &&
      box.lower.y - margin >= this.lower.y - margin &&
      box.higher.y + margin <= this.higher.y + margin
    );
  }
  intersects(box: Box2, margin = 0): boolean {
    if (this.isEmpty || box.isEmpty) return false;
    const m = 2 * margin;
    return (
      box.lower.x <= this.higher.x + m &&
      box.higher.x + m >= this.lower.x &&
      box.lower.y <= this.higher.y + m &&
      box.higher.y + m >= this.lower.y
    );
  }
  intersection(box: Box2): Box2 | null {
    if (!this.intersects(box)) return null;
    return new Box2(
      new Vec2(Math.max(this.lower.x, box.lower.x), Math.max(this.lower.y, box.lower.y)),
      new Vec2(Math.min(this.higher.x, box.higher.x), Math.min(this.higher.y, box.higher.y)),
    );
  }
  /** Lower-left, lower-right, upper-right, upper-left. */
  corners(): Vec2[] {
    const l = this.lower;
    const h = this.higher;
    return [new Vec2(l.x, l.y), new Vec2(h.x, l.y), new Vec2(h.x, h.y), new Vec2(l.x, h.y)];
  }
  reset(): this {
    this.lower.set(0, 0);
    this.higher.set(0, 0);
    this.isEmpty = true;
    return this;
  }
  clone(): Box2 {
    const b = new Box2();
    b.lower.set(this.lower.x, this.lower.y);
    b.higher.set(this.higher.x, this.higher.y);
    b.isEmpty = this.isEmpty;
    return b;
  }
}

export class Box3 {
  lower: Vec3;
  higher: Vec3;
  isEmpty: boolean;
  /** Only two points make a non-empty box; with one the box stays empty, corners at that point. */
  constructor(p1?: Vec3Like, p2?: Vec3Like) {
    if (p1 && p2) {
      this.lower = new Vec3(Math.min(p1.x, p2.x), Math.min(p1.y, p2.y), Math.min(p1.z, p2.z));
      this.higher = new Vec3(Math.max(p1.x, p2.x), Math.max(p1.y, p2.y), Math.max(p1.z, p2.z));
      this.isEmpty = false;
    } else {
      this.lower = p1 ? new Vec3(p1.x, p1.y, p1.z) : new Vec3();
      this.higher = p1 ? new Vec3(p1.x, p1.y, p1.z) : new Vec3();
      this.isEmpty = true;
    }
  }
  addPoint(p: Vec3Like): this {
    const l = this.lower;
    const h = this.higher;
    if (this.isEmpty) {
      l.x = h.x = p.x;
      l.y = h.y = p.y;
      l.z = h.z = p.z;
      this.isEmpty = false;
    } else {
      if (p.x < l.x) l.x = p.x;
      if (p.y < l.y) l.y = p.y;
      if (p.z < l.z) l.z = p.z;
      if (p.x > h.x) h.x = p.x;
      if (p.y > h.y) h.y = p.y;
      if (p.z > h.z) h.z = p.z;
    }
    return this;
  }
  addPoints(points: Iterable<Vec3Like>): this {
    for (const p of points) this.addPoint(p);
    return this;
  }
  addBox(box: Box3): this {
    if (box.isEmpty) return this;
    if (this.isEmpty) {
      this.lower.set(box.lower.x, box.lower.y, box.lower.z);
      this.higher.set(box.higher.x, box.higher.y, box.higher.z);
      this.isEmpty = false;
      return this;
    }
    this.addPoint(box.lower);
    return this.addPoint(box.higher);
  }
  size(): Vec3 {
    return new Vec3(this.higher.x - this.lower.x, this.higher.y - this.lower.y, this.higher.z - this.lower.z);
  }
  expand(margin: number): this {
    return this.expandByVector({ x: margin, y: margin, z: margin });
  }
  expandByVector(v: Vec3Like): this {
    this.lower.x -= v.x;
    this.lower.y -= v.y;
    this.lower.z -= v.z;
    this.higher.x += v.x;
    this.higher.y += v.y;
    this.higher.z += v.z;
    return this;
  }
  /** A new box grown by margin; an empty box gives an empty copy. */
  expanded(margin: number): Box3 {
    const b = this.clone();
    return b.isEmpty ? b : b.expand(margin);
  }
  contains(p: Vec3Like, margin = 0): boolean {
    const l = this.lower;
    const h = this.higher;
    return (
      !this.isEmpty &&
      p.x >= l.x - margin &&
      p.x <= h.x + margin &&
      p.y >= l.y - margin &&
      p.y <= h.y + margin &&
      p.z >= l.z - margin &&
      p.z <= h.z + margin
    );
  }
  containsBox(box: Box3, margin = 0): boolean {
    if (this.isEmpty || box.isEmpty) return false;
    const l = this.lower;
    const h = this.higher;
    return (
      box.lower.x - margin >= l.x - margin &&
      box.lower.y - margin >= l.y - margin &&
      box.lower.z - margin >= l.z - margin &&
      box.higher.x + margin <= h.x + margin &&
      box.higher.y + margin <= h.y + margin &&
      box.higher.z + margin <= h.z + margin
    );
  }
  intersects(box: Box3, margin = 0): boolean {
    if (this.isEmpty || box.isEmpty) return false;
    const m = 2 * margin;
    const l = this.lower;
    const h = this.higher;
    return (
      box.lower.x <= h.x + m &&
      box.higher.x + m >= l.x &&
      box.lower.y <= h.y + m &&
      box.higher.y + m >= l.y &&
      box.lower.z <= h.z + m &&
      box.higher.z + m >= l.z
    );
  }
  intersection(box: Box3): Box3 | null {
    if (!this.intersects(box)) return null;
    return new Box3(
      new Vec3(Math.max(this.lower.x, box.lower.x), Math.max(this.lower.y, box.lower.y), Math.max(this.lower.z, box.lower.z)),
      new Vec3(Math.min(this.higher.x, box.higher.x), Math.min(this.higher.y, box.higher.y), Math.min(this.higher.z, box.higher.z)),
    );
  }
  /** The eight corners, x varying slowest and z fastest. */
  corners(): Vec3[] {
    const l = this.lower;
    const h = this.higher;
    const r: Vec3[] = [];
    for (const x of [l.x, h.x]) for (const y of [l.y, h.y]) for (const z of [l.z, h.z]) r.push(new Vec3(x, y, z));
    return r;
  }
  volume(): number {
    if (this.isEmpty) return 0;
    const s = this.size();
    return s.x * s.y * s.z;
  }
  halfSurfaceArea(): number {
    if (this.isEmpty) return 0;
    const s = this.size();
    return s.x * s.y + s.y * s.z + s.z * s.x;
  }
  reset(): this {
    this.lower.set();
    this.higher.set();
    this.isEmpty = true;
    return this;
  }
  clone(): Box3 {
    const b = new Box3();
    b.lower.set(this.lower.x, this.lower.y, this.lower.z);
    b.higher.set(this.higher.x, this.higher.y, this.higher.z);
    b.isEmpty = this.isEmpty;
    return b;
  }
}

export function box2OfPoints(points: Iterable<Vec2Like>): Box2 {
  return new Box2().addPoints(points);
}

export function boxCenter(box: Box3): Vec3;
export function boxCenter(box: Box2): Vec2;
export function boxCenter(box: Box2 | Box3): Vec2 | Vec3 {
  if (box instanceof Box3)
    return new Vec3((box.lower.x + box.higher.x) / 2, (box.lower.y + box.higher.y) / 2, (box.lower.z + box.higher.z) / 2);
  return new Vec2((box.lower.x + box.higher.x) / 2, (box.lower.y + box.higher.y) / 2);
}

/** The axis-aligned box around the transformed box. */
export function transformBox3(box: Box3, m: Matrix4): Box3 {
  if (box.isEmpty) return box.clone();
  const r = m.rows;
  const lo = [r[0][3], r[1][3], r[2][3]];
  const hi = [r[0][3], r[1][3], r[2][3]];
  const l = [box.lower.x, box.lower.y, box.lower.z];
  const h = [box.higher.x, box.higher.y, box.higher.z];
  for (let i = 0; i < 3; i++) {
    for (let row = 0; row < 3; row++) {
      const a = r[row][i] * l[i];
      const b = r[row][i] * h[i];
      lo[row] += Math.min(a, b);
      hi[row] += Math.max(a, b);
    }
  }
  return new Box3(new Vec3(lo[0], lo[1], lo[2]), new Vec3(hi[0], hi[1], hi[2]));
}

/** Sphere at the box centre through the higher corner. */
export function box3BoundingSphere(box: Box3): Sphere {
  const c = boxCenter(box);
  return makeSphere(c, c.distance(box.higher));
}

/**
 * [tEnter, tExit] of the ray through the box grown by margin, or null.
 * tEnter is negative when the origin lies inside.
 */
export function box3RayInterval(box: Box3, ray: Ray3, margin = 0): [number, number] | null {
  if (box.isEmpty) return null;
  let tEnter = -Infinity;
  let tExit = Infinity;
  const o = ray.origin;
  const d = ray.dir;
  for (let axis = 0; axis < 3; axis++) {
    const lo = (axis === 0 ? box.lower.x : axis === 1 ? box.lower.y : box.lower.z) - margin;
    const hi = (axis === 0 ? box.higher.x : axis === 1 ? box.higher.y : box.higher.z) + margin;
    const oc = axis === 0 ? o.x : axis === 1 ? o.y : o.z;
    const inv = 1 / (axis === 0 ? d.x : axis === 1 ? d.y : d.z);
    if (!Number.isFinite(inv)) {
      if (oc < lo || oc > hi) return null;
      continue;
    }
    const t0 = (lo - oc) * inv;
    const t1 = (hi - oc) * inv;
    if (t0 < t1) {
      if (t0 > tEnter) tEnter = t0;
      if (t1 < tExit) tExit = t1;
    } else {
      if (t1 > tEnter) tEnter = t1;
      if (t0 < tExit) tExit = t0;
    }
  }
  if (tExit < 0 || tEnter > tExit) return null;
  return [tEnter, tExit];
}
export function box3HitByRay(box: Box3, ray: Ray3): boolean {
  return box3RayInterval(box, ray, 0) !== null;
}
export function box3HitByRayWithMargin(box: Box3, ray: Ray3, margin: number): boolean {
  return box3RayInterval(box, ray, margin) !== null;
}
/** The box meets the points' box within relativeTolerance of its diagonal. */
export function box3TouchesPoints(box: Box3, points: Iterable<Vec3Like>): boolean {
  const other = new Box3().addPoints(points);
  const diag = box.isEmpty ? 0 : box.size().length();
  return box.intersects(other, relativeTolerance(diag));
}
