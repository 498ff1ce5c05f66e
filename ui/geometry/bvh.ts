// Bounding-volume hierarchy over items of the caller's choice, with lazy
// near-first ray traversal, and a ray caster over a triangle list built on it.

import { Box3, box3RayInterval, boxCenter } from './box';
import { RAY_CASTER_MIN_DET } from './tolerances';
import { Vec3, vec3MaxAxis, type Vec3Like } from './vec3';
import type { Ray3 } from './ray';
import type { Triangle3 } from './triangle3';

const LEAF_SIZE = 12;
const MAX_LEVEL = 24;

export interface BvhRecord<T> {
  item: T;
  box: Box3;
  centre: Vec3;
}

function boxesMeet(a: Box3, b: Box3): boolean {
  return (
    a.lower.x <= b.higher.x &&
    a.higher.x >= b.lower.x &&
    a.lower.y <= b.higher.y &&
    a.higher.y >= b.lower.y &&
    a.lower.z <= b.higher.z &&
    a.higher.z >= b.lower.z
  );
}
function boxHolds(b: Box3, p: Vec3Like): boolean {
  return p.x >= b.lower.x && p.x <= b.higher.x && p.y >= b.lower.y && p.y <= b.higher.y && p.z >= b.lower.z && p.z <= b.higher.z;
}
function axisValue(v: Vec3Like, axis: number): number {
  return axis === 0 ? v.x : axis === 1 ? v.y : v.z;
}

/** Reorders records[lo, hi) so that the k-th smallest centre on the axis sits at k with smaller ones before it. */
function selectByCentre<T>(records: BvhRecord<T>[], lo: number, hi: number, k: number, axis: number): void {
  let l = lo;
  let r = hi - 1;
  while (r > l) {
    const pivot = axisValue(records[(l + r) >> 1].centre, axis);
    let i = l;
    let j = r;
    while (i <= j) {
      while (axisValue(records[i].centre, axis) < pivot) i++;
      while (axisValue(records[j].centre, axis) > pivot) j--;
      if (i <= j) {
        const t = records[i];
        records[i] = records[j];
        records[j] = t;
        i++;
        j--;
      }
    }
    if (k <= j) r = j;
    else if (k >= i) l = i;
    else return;
  }
}

function unionOf<T>(records: BvhRecord<T>[], lo: number, hi: number): Box3 {
  const b = new Box3();
  if (hi <= lo) return b;
  const first = records[lo].box;
  let lx = first.lower.x, ly = first.lower.y, lz = first.lower.z;
  let hx = first.higher.x, hy = first.higher.y, hz = first.higher.z;
  for (let i = lo + 1; i < hi; i++) {
    const r = records[i].box;
    if (r.lower.x < lx) lx = r.lower.x;
    if (r.lower.y < ly) ly = r.lower.y;
    if (r.lower.z < lz) lz = r.lower.z;
    if (r.higher.x > hx) hx = r.higher.x;
    if (r.higher.y > hy) hy = r.higher.y;
    if (r.higher.z > hz) hz = r.higher.z;
  }
  b.lower.set(lx, ly, lz);
  b.higher.set(hx, hy, hz);
  b.isEmpty = false;
  return b;
}

export class BvhNode<T> {
  readonly boxOf: (item: T) => Box3;
  /** Fixed at construction; never shrunk or grown. */
  readonly box: Box3;
  readonly level: number;
  content: T[] = [];
  /** The boxes of the content, kept so that queries need not ask for them again. */
  contentBoxes: Box3[] = [];
  left: BvhNode<T> | null = null;
  right: BvhNode<T> | null = null;
  /**
   * Items put into this node whose box it does not contain. They are kept
   * (and found by every query) instead of being dropped.
   */
  overflow: T[] = [];
  overflowBoxes: Box3[] = [];
  private overflowBox = new Box3();

  constructor(box: Box3, level: number, boxOf: (item: T) => Box3) {
    this.box = box.clone();
    this.level = level;
    this.boxOf = boxOf;
  }

  /** Bulk build from records; the box used for the split axis is the given one or the records' union. */
  build(records: BvhRecord<T>[], box?: Box3): void {
    this.buildRange(records, 0, records.length, box);
  }

  private buildRange(records: BvhRecord<T>[], lo: number, hi: number, box?: Box3): void {
    const count = hi - lo;
    if (count <= LEAF_SIZE || this.level >= MAX_LEVEL) {
      this.setLeaf(records, lo, hi);
      return;
    }
    const b = box ?? unionOf(records, lo, hi);
    const axis = vec3MaxAxis(b.size());
    const mid = lo + (count >> 1);
    selectByCentre(records, lo, hi, mid, axis);
    if (mid === lo || mid === hi) {
      this.setLeaf(records, lo, hi);
      return;
    }
    const lb = unionOf(records, lo, mid);
    const rb = unionOf(records, mid, hi);
    this.left = new BvhNode<T>(lb, this.level + 1, this.boxOf);
    this.right = new BvhNode<T>(rb, this.level + 1, this.boxOf);
    this.left.buildRange(records, lo, mid, lb);
    this.right.buildRange(records, mid, hi, rb);
  }

  private setLeaf(records: BvhRecord<T>[], lo: number, hi: number): void {
    for (let i = lo; i < hi; i++) {
      this.content.push(records[i].item);
      this.contentBoxes.push(records[i].box);
    }
  }

  /** Incremental insertion. */
  put(item: T): void {
    const ib = this.boxOf(item);
    if (!this.box.containsBox(ib)) {
      this.overflow.push(item);
      this.overflowBoxes.push(ib);
      this.overflowBox.addBox(ib);
      return;
    }
    this.putInside(item, ib);
  }

  private putInside(item: T, ib: Box3): void {
    if (this.left && this.right) {
      const inLeft = this.left.box.containsBox(ib);
      const inRight = this.right.box.containsBox(ib);
      if (inLeft !== inRight) {
        (inLeft ? this.left : this.right).putInside(item, ib);
        return;
      }
      this.content.push(item);
      this.contentBoxes.push(ib);
      return;
    }
    this.content.push(item);
    this.contentBoxes.push(ib);
    if (this.content.length > LEAF_SIZE && this.level < MAX_LEVEL) this.split();
  }

  /** Removes the first occurrence (by identity) from this node or, when absent, from its children. */
  remove(item: T): boolean {
    const o = this.overflow.indexOf(item);
    if (o >= 0) {
      this.overflow.splice(o, 1);
      this.overflowBoxes.splice(o, 1);
      this.overflowBox = new Box3();
      for (const b of this.overflowBoxes) this.overflowBox.addBox(b);
      return true;
    }
    return this.removeInside(item);
  }

  private removeInside(item: T): boolean {
    const i = this.content.indexOf(item);
    if (i >= 0) {
      this.content.splice(i, 1);
      this.contentBoxes.splice(i, 1);
      return true;
    }
    return (this.left?.removeInside(item) ?? false) || (this.right?.removeInside(item) ?? false);
  }

  /** Splits a node holding more than 12 items at the median of their centres on the longest axis. */
  split(): void {
    const n = this.content.length;
    if (n <= LEAF_SIZE) return;
    const records: BvhRecord<T>[] = this.content.map((item, i) => ({ item, box: this.contentBoxes[i], centre: boxCenter(this.contentBoxes[i]) }));
    const around = unionOf(records, 0, n);
    const axis = vec3MaxAxis(around.size());
    records.sort((a, b) => axisValue(a.centre, axis) - axisValue(b.centre, axis));
    const mid = Math.floor(n / 2);
    if (mid === 0 || mid === n) return;
    this.left = new BvhNode<T>(unionOf(records, 0, mid), this.level + 1, this.boxOf);
    this.right = new BvhNode<T>(unionOf(records, mid, n), this.level + 1, this.boxOf);
    this.content = [];
    this.contentBoxes = [];
    for (const r of records) {
      const inLeft = this.left.box.containsBox(r.box);
      const inRight = this.right.box.containsBox(r.box);
      const target = inLeft !== inRight ? (inLeft ? this.left : this.right) : this;
      target.content.push(r.item);
      target.contentBoxes.push(r.box);
    }
  }

  /** Items whose box contains the point. */
  get(p: Vec3Like, out: T[] = []): T[] {
    for (let i = 0; i < this.overflow.length; i++) if (boxHolds(this.overflowBoxes[i], p)) out.push(this.overflow[i]);
    if (boxHolds(this.box, p)) this.getInside(p, out);
    return out;
  }
  private getInside(p: Vec3Like, out: T[]): void {
    for (let i = 0; i < this.content.length; i++) if (boxHolds(this.contentBoxes[i], p)) out.push(this.content[i]);
    if (this.left && boxHolds(this.left.box, p)) this.left.getInside(p, out);
    if (this.right && boxHolds(this.right.box, p)) this.right.getInside(p, out);
  }

  /** Items whose box meets the box (touching counts). */
  query(box: Box3, out: T[] = []): T[] {
    if (box.isEmpty) return out;
    for (let i = 0; i < this.overflow.length; i++) if (boxesMeet(this.overflowBoxes[i], box)) out.push(this.overflow[i]);
    this.queryInside(box, out);
    return out;
  }
  private queryInside(box: Box3, out: T[]): void {
    if (!boxesMeet(this.box, box)) return;
    const c = this.content;
    const cb = this.contentBoxes;
    for (let i = 0; i < c.length; i++) if (boxesMeet(cb[i], box)) out.push(c[i]);
    if (this.left) this.left.queryInside(box, out);
    if (this.right) this.right.queryInside(box, out);
  }

  /** The overflow of this node as one traversal record, or null. */
  overflowRecord(): { content: T[]; box: Box3 } | null {
    return this.overflow.length > 0 ? { content: this.overflow, box: this.overflowBox } : null;
  }
}

/** Clears the node and bulk-builds it from the items. */
export function bvhBuild<T>(node: BvhNode<T>, items: readonly T[]): BvhNode<T> {
  node.content = [];
  node.contentBoxes = [];
  node.left = null;
  node.right = null;
  const records: BvhRecord<T>[] = new Array(items.length);
  for (let i = 0; i < items.length; i++) {
    const box = node.boxOf(items[i]);
    records[i] = { item: items[i], box, centre: boxCenter(box) };
  }
  node.build(records);
  return node;
}

export interface BvhVisit<T> {
  content: T[];
  box: Box3;
  entry: number;
}

/**
 * The nodes a ray enters, nearest first, lazily. maxDistance is read again at
 * every step, so a caller can shrink it as hits are found.
 */
export function* bvhRayTraversal<T>(node: BvhNode<T>, ray: Ray3, maxDistance?: () => number): Generator<BvhVisit<T>> {
  const extra = node.overflowRecord();
  if (extra) {
    const iv = box3RayInterval(extra.box, ray, 0);
    if (iv) {
      const entry = Math.max(0, iv[0]);
      if (!maxDistance || entry <= maxDistance()) yield { content: extra.content, box: extra.box, entry };
    }
  }
  yield* traverseNode(node, ray, maxDistance);
}

function* traverseNode<T>(node: BvhNode<T>, ray: Ray3, maxDistance?: () => number): Generator<BvhVisit<T>> {
  const iv = box3RayInterval(node.box, ray, 0);
  if (!iv) return;
  const entry = Math.max(0, iv[0]);
  if (maxDistance && entry > maxDistance()) return;
  yield { content: node.content, box: node.box, entry };
  const kids: { node: BvhNode<T>; entry: number }[] = [];
  for (const child of [node.left, node.right]) {
    if (!child) continue;
    const ci = box3RayInterval(child.box, ray, 0);
    if (ci) kids.push({ node: child, entry: Math.max(0, ci[0]) });
  }
  kids.sort((a, b) => a.entry - b.entry);
  for (const k of kids) {
    if (maxDistance && k.entry > maxDistance()) continue;
    yield* traverseNode(k.node, ray, maxDistance);
  }
}

/**
 * A bounding-volume tree over items with boxes: built from the items and a
 * box getter, queried by box or point and traversed along rays.
 */
export class BoundingVolumeTree<T> {
  readonly root: BvhNode<T>;
  constructor(items: readonly T[], boxOf: (item: T) => Box3) {
    const bounds = new Box3();
    for (const it of items) bounds.addBox(boxOf(it));
    this.root = bvhBuild(new BvhNode<T>(bounds, 0, boxOf), items);
  }
  query(box: Box3): T[] {
    return this.root.query(box);
  }
  get(p: Vec3Like): T[] {
    return this.root.get(p);
  }
  put(item: T): void {
    this.root.put(item);
  }
  remove(item: T): boolean {
    return this.root.remove(item);
  }
  traverse(ray: Ray3, maxDistance?: () => number): Generator<BvhVisit<T>> {
    return bvhRayTraversal(this.root, ray, maxDistance);
  }
}

export interface RayHit {
  triangle: number;
  t: number;
  u: number;
  v: number;
  det: number;
  normalizedDet: number;
}

/** Ray casting against a fixed triangle list. */
export class TriangleRayCaster {
  readonly boxes: Box3[];
  readonly coordinates: Float64Array;
  readonly invDoubleArea: Float64Array;
  readonly bounds: Box3;
  readonly bvh: BvhNode<number>;
  /** Reused for every hit; a caller that keeps a hit copies it. */
  readonly hit: RayHit = { triangle: -1, t: 0, u: 0, v: 0, det: 0, normalizedDet: 0 };

  constructor(triangles: readonly Triangle3[]) {
    const n = triangles.length;
    this.boxes = new Array(n);
    this.coordinates = new Float64Array(9 * n);
    this.invDoubleArea = new Float64Array(n);
    this.bounds = new Box3();
    const c = this.coordinates;
    for (let i = 0; i < n; i++) {
      const { a, b, c: cc } = triangles[i];
      c.set([a.x, a.y, a.z, b.x, b.y, b.z, cc.x, cc.y, cc.z], 9 * i);
      const box = new Box3().addPoint(a).addPoint(b).addPoint(cc);
      this.boxes[i] = box;
      this.bounds.addBox(box);
      const e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z;
      const e2x = cc.x - a.x, e2y = cc.y - a.y, e2z = cc.z - a.z;
      const nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
      const doubleArea = Math.sqrt(nx * nx + ny * ny + nz * nz);
      this.invDoubleArea[i] = doubleArea > 0 ? 1 / doubleArea : 0;
    }
    const indices = Array.from({ length: n }, (_, i) => i);
    this.bvh = bvhBuild(new BvhNode<number>(this.bounds, 0, (i) => this.boxes[i]), indices);
  }

  query(box: Box3): number[] {
    return this.bvh.query(box);
  }
}

/** Calls back for every hit with t > 0 along the traversal; stops when the callback returns true. */
export function castRay(caster: TriangleRayCaster, ray: Ray3, callback: (hit: RayHit) => boolean | void): void {
  const c = caster.coordinates;
  const inv = caster.invDoubleArea;
  const hit = caster.hit;
  const ox = ray.origin.x, oy = ray.origin.y, oz = ray.origin.z;
  const dx = ray.dir.x, dy = ray.dir.y, dz = ray.dir.z;
  for (const visit of bvhRayTraversal(caster.bvh, ray)) {
    for (const tri of visit.content) {
      const k = 9 * tri;
      const ax = c[k], ay = c[k + 1], az = c[k + 2];
      const e1x = c[k + 3] - ax, e1y = c[k + 4] - ay, e1z = c[k + 5] - az;
      const e2x = c[k + 6] - ax, e2y = c[k + 7] - ay, e2z = c[k + 8] - az;
      const px = dy * e2z - dz * e2y, py = dz * e2x - dx * e2z, pz = dx * e2y - dy * e2x;
      const det = e1x * px + e1y * py + e1z * pz;
      const normalizedDet = Math.abs(det) * inv[tri];
      if (!(normalizedDet >= RAY_CASTER_MIN_DET)) continue;
      const sx = ox - ax, sy = oy - ay, sz = oz - az;
      const u = (sx * px + sy * py + sz * pz) / det;
      if (u < 0 || u > 1) continue;
      const qx = sy * e1z - sz * e1y, qy = sz * e1x - sx * e1z, qz = sx * e1y - sy * e1x;
      const v = (dx * qx + dy * qy + dz * qz) / det;
      if (v < 0 || u + v > 1) continue;
      const t = (e2x * qx + e2y * qy + e2z * qz) / det;
      if (!(t > 0)) continue;
      hit.triangle = tri;
      hit.t = t;
      hit.u = u;
      hit.v = v;
      hit.det = det;
      hit.normalizedDet = normalizedDet;
      if (callback(hit) === true) return;
    }
  }
}
