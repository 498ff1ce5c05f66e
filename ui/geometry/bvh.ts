// Bounding-volume hierarchy over items of the caller's choice, with lazy
// near-first ray traversal, and a ray caster over a triangle list built on it.

import { Box3, box3RayInterval, boxCenter } from './box';
import { RAY_CASTER_MIN_DET } from './tolerances';
import { Vec3, vec3MaxAxis, type Vec3Like } from './vec3';
import type { Ray3 } from './ray';
import type { Triangle3 } from './triangle3';

const LEAF_SIZE = 12;
/** Shared empty list for nodes without overflow; replaced by a list of their own on first use. */
const NO_ITEMS: readonly unknown[] = Object.freeze([]);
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

interface BuildJob<T> {
  items: readonly T[];
  boxes: Box3[];
  /**
   * The lower and higher bounds on x, y and z of the record at each position,
   * one dense list per bound, moved with the indices: a scan or union reads
   * only the numbers it needs, in sequence.
   */
  lx: Float64Array;
  ly: Float64Array;
  lz: Float64Array;
  hx: Float64Array;
  hy: Float64Array;
  hz: Float64Array;
  /** Six numbers per position (lower x, y, z, higher x, y, z), filled by each leaf once its positions are final; leaves and queries read them. */
  b: Float64Array;
  /** Record index at each position; ranges of positions are the records of a node. */
  order: Int32Array;
  /**
   * The nodes made by the build, numbered in the order a query visits them (a
   * node, its left subtree, its right subtree): their boxes as six numbers,
   * the number just past each subtree, and each leaf's range of positions.
   */
  nodeBoxes: Float64Array;
  after: Int32Array;
  start: Int32Array;
  end: Int32Array;
}

/** Remembered node counts of subtrees by item count and level, for sizing a build's node arrays; cleared by every build. */
const subtreeCounts = new Map<number, number>();

/** How many nodes the build makes for count items at a node of the given level. */
function subtreeNodes(count: number, level: number): number {
  if (count <= LEAF_SIZE || level >= MAX_LEVEL) return 1;
  const key = count * 32 + level;
  let n = subtreeCounts.get(key);
  if (n === undefined) {
    const half = count >> 1;
    n = 1 + subtreeNodes(half, level + 1) + subtreeNodes(count - half, level + 1);
    subtreeCounts.set(key, n);
  }
  return n;
}

/** The union of the boxes at positions lo..hi-1 as six numbers written into out from index at. */
function unionAt<T>(job: BuildJob<T>, lo: number, hi: number, out: Float64Array, at: number): void {
  const bl = job.lx, bm = job.ly, bn = job.lz, bu = job.hx, bv = job.hy, bw = job.hz;
  let lx = Infinity, ly = Infinity, lz = Infinity, hx = -Infinity, hy = -Infinity, hz = -Infinity;
  for (let i = lo; i < hi; i++) {
    if (bl[i] < lx) lx = bl[i];
    if (bm[i] < ly) ly = bm[i];
    if (bn[i] < lz) lz = bn[i];
    if (bu[i] > hx) hx = bu[i];
    if (bv[i] > hy) hy = bv[i];
    if (bw[i] > hz) hz = bw[i];
  }
  out[at] = lx;
  out[at + 1] = ly;
  out[at + 2] = lz;
  out[at + 3] = hx;
  out[at + 4] = hy;
  out[at + 5] = hz;
}

function boxFromNumbers(v: Float64Array, at: number): Box3 {
  const b = new Box3();
  b.lower.set(v[at], v[at + 1], v[at + 2]);
  b.higher.set(v[at + 3], v[at + 4], v[at + 5]);
  b.isEmpty = false;
  return b;
}

/** Placeholder box of nodes made by a bulk build, which keep their box as numbers until it is asked for. */
const BUILT_BOX = new Box3();

/** Positions a partition scan looks at in one branch-free sweep. */
const SCAN_BLOCK = 64;
/** Ranges up to this long list the stops of both scans in one sweep, as bits of two words. */
const BIT_SCAN = 64;
/** Stands in for the shared bound lists in a finished build, which no longer reads them. */
const EMPTY_NUMBERS = new Float64Array(0);
// Bound lists of the build, grown as needed and kept between builds (a build
// reads them only until its leaves have laid their boxes out).
let scratchLx = EMPTY_NUMBERS;
let scratchLy = scratchLx, scratchLz = scratchLx, scratchHx = scratchLx, scratchHy = scratchLx, scratchHz = scratchLx;
/**
 * The box list whose bounds the bound lists hold: bvhBuild fills them while
 * it asks for the boxes, and the build it starts next uses them unless a
 * build started from a box getter took them over meanwhile.
 */
let scratchHolds: readonly Box3[] | null = null;

function boundScratch(n: number): void {
  if (scratchLx.length >= n) return;
  scratchLx = new Float64Array(n);
  scratchLy = new Float64Array(n);
  scratchLz = new Float64Array(n);
  scratchHx = new Float64Array(n);
  scratchHy = new Float64Array(n);
  scratchHz = new Float64Array(n);
}

/** Writes the bounds of box into the bound lists at position i. */
function putBounds(i: number, box: Box3): void {
  const lo = box.lower, hi = box.higher;
  scratchLx[i] = lo.x;
  scratchLy[i] = lo.y;
  scratchLz[i] = lo.z;
  scratchHx[i] = hi.x;
  scratchHy[i] = hi.y;
  scratchHz[i] = hi.z;
}

// Scratch of the median selection, kept between builds: the stops of its two
// partition scans.
const selUp = new Int32Array(SCAN_BLOCK);
const selDown = new Int32Array(SCAN_BLOCK);

/** Records positions lo..hi-1 as the leaf numbered index. */
function leafRange<T>(job: BuildJob<T>, lo: number, hi: number, index: number): void {
  job.start[index] = lo;
  job.end[index] = hi;
  job.after[index] = index + 1;
  // The leaf's positions are final, and its bounds were just read: lay them
  // out interleaved for the leaf and for queries while they are at hand.
  const b = job.b, lx = job.lx, ly = job.ly, lz = job.lz, hx = job.hx, hy = job.hy, hz = job.hz;
  for (let p = lo, k = 6 * lo; p < hi; p++, k += 6) {
    b[k] = lx[p];
    b[k + 1] = ly[p];
    b[k + 2] = lz[p];
    b[k + 3] = hx[p];
    b[k + 4] = hy[p];
    b[k + 5] = hz[p];
  }
}

/**
 * Splits the node numbered index over positions lo..hi-1 at the given level,
 * its box already in the node arrays, as splitRange does; returns the number
 * just past its subtree.
 */
function buildRange<T>(job: BuildJob<T>, lo: number, hi: number, index: number, level: number): number {
  const v = job.nodeBoxes;
  const at = 6 * index;
  return splitRange(job, lo, hi, index, level, v[at + 3] - v[at], v[at + 4] - v[at + 1], v[at + 5] - v[at + 2]);
}

/**
 * leafRange for a leaf made by a split, which also writes the leaf's box, the
 * union of its records, in the same sweep over its bounds.
 */
function leafRangeWithBox<T>(job: BuildJob<T>, lo: number, hi: number, index: number): void {
  job.start[index] = lo;
  job.end[index] = hi;
  job.after[index] = index + 1;
  const b = job.b, bl = job.lx, bm = job.ly, bn = job.lz, bu = job.hx, bv = job.hy, bw = job.hz;
  let lx = Infinity, ly = Infinity, lz = Infinity, hx = -Infinity, hy = -Infinity, hz = -Infinity;
  for (let p = lo, k = 6 * lo; p < hi; p++, k += 6) {
    const x0 = bl[p], y0 = bm[p], z0 = bn[p], x1 = bu[p], y1 = bv[p], z1 = bw[p];
    b[k] = x0;
    b[k + 1] = y0;
    b[k + 2] = z0;
    b[k + 3] = x1;
    b[k + 4] = y1;
    b[k + 5] = z1;
    if (x0 < lx) lx = x0;
    if (y0 < ly) ly = y0;
    if (z0 < lz) lz = z0;
    if (x1 > hx) hx = x1;
    if (y1 > hy) hy = y1;
    if (z1 > hz) hz = z1;
  }
  const out = job.nodeBoxes;
  const at = 6 * index;
  out[at] = lx;
  out[at + 1] = ly;
  out[at + 2] = lz;
  out[at + 3] = hx;
  out[at + 4] = hy;
  out[at + 5] = hz;
}

/**
 * Splits the node numbered index over positions lo..hi-1, whose box has the
 * given size, at the median centre on its longest axis; each half gets a
 * child whose box is the union of its records, built in turn. The nodes are
 * numbered in the order a query visits them; returns the number just past
 * the subtree.
 */
function splitRange<T>(job: BuildJob<T>, lo: number, hi: number, index: number, level: number, sx: number, sy: number, sz: number): number {
  const count = hi - lo;
  // Longest axis, ties to the later one.
  const axis = sx > sy && sx > sz ? 0 : sy > sz ? 1 : 2;
  const mid = lo + (count >> 1);
  selectOrder(job, lo, hi, mid, axis);
  job.start[index] = job.end[index] = lo;
  // The right child is numbered after the left subtree, and its box is the
  // union of its records, which the left subtree's build does not move. A
  // child that will be a leaf gets its box as it lays its bounds out; the
  // others need theirs first, for their split axis.
  const li = index + 1;
  let ri: number;
  if (mid - lo <= LEAF_SIZE || level + 1 >= MAX_LEVEL) {
    leafRangeWithBox(job, lo, mid, li);
    ri = li + 1;
  } else {
    unionAt(job, lo, mid, job.nodeBoxes, 6 * li);
    ri = buildRange(job, lo, mid, li, level + 1);
  }
  let after: number;
  if (hi - mid <= LEAF_SIZE || level + 1 >= MAX_LEVEL) {
    leafRangeWithBox(job, mid, hi, ri);
    after = ri + 1;
  } else {
    unionAt(job, mid, hi, job.nodeBoxes, 6 * ri);
    after = buildRange(job, mid, hi, ri, level + 1);
  }
  job.after[index] = after;
  return after;
}

/** Swaps positions a and b of the record order and of the six bound lists moved with it. */
function swapSlots(
  order: Int32Array,
  kl: Float64Array,
  kh: Float64Array,
  o1: Float64Array,
  o2: Float64Array,
  o3: Float64Array,
  o4: Float64Array,
  a: number,
  b: number,
): void {
  const o = order[a];
  order[a] = order[b];
  order[b] = o;
  let t = kl[a];
  kl[a] = kl[b];
  kl[b] = t;
  t = kh[a];
  kh[a] = kh[b];
  kh[b] = t;
  t = o1[a];
  o1[a] = o1[b];
  o1[b] = t;
  t = o2[a];
  o2[a] = o2[b];
  o2[b] = t;
  t = o3[a];
  o3[a] = o3[b];
  o3[b] = t;
  t = o4[a];
  o4[a] = o4[b];
  o4[b] = t;
}

/**
 * Reorders order[lo, hi) so that the k-th smallest centre on the axis sits at
 * k with no larger centre before it: the halves of a sort cut at k.
 *
 * This is a quickselect by two-sided (Hoare) partitions around the middle
 * element. In such a partition the upward scan stops at the keys not below
 * the pivot and the downward scan at the keys not above it, and the t-th stops
 * of the two scans are swapped for as long as they have not crossed: the
 * values a scan meets after a swap stop it exactly where the unswapped keys
 * would have. So the stops are listed a block at a time without data-dependent
 * branches (never reading a position already swapped), and the swaps, the
 * element order and the final scan positions are those of the plain loop.
 * Once the range is short, selectShort takes over.
 */
function selectOrder<T>(job: BuildJob<T>, lo: number, hi: number, k: number, axis: number): void {
  // Bounds are kept in position order and swapped with the indices, so the
  // scans read the axis's two bound lists in sequence. A centre coordinate is
  // compared as the sum of the box's two bounds on the axis (twice the
  // centre: the same order).
  const { order } = job;
  const kl = axis === 0 ? job.lx : axis === 1 ? job.ly : job.lz;
  const kh = axis === 0 ? job.hx : axis === 1 ? job.hy : job.hz;
  const o1 = axis === 0 ? job.ly : job.lx;
  const o2 = axis === 2 ? job.ly : job.lz;
  const o3 = axis === 0 ? job.hy : job.hx;
  const o4 = axis === 2 ? job.hy : job.hz;
  const up = selUp;
  const down = selDown;
  let l = lo;
  let r = hi - 1;
  while (r - l >= BIT_SCAN) {
    const m = (l + r) >> 1;
    const pivot = kl[m] + kh[m];
    // Next positions to scan upwards and downwards, the listed stops not yet
    // used, and the positions swapped last on either side.
    let ia = l, jb = r;
    let ha = 0, na = 0, hb = 0, nb = 0;
    let lastUp = l - 1, lastDown = r + 1;
    let i: number, j: number;
    for (;;) {
      if (ha === na && ia < lastDown) {
        const end = ia + SCAN_BLOCK < lastDown ? ia + SCAN_BLOCK : lastDown;
        ha = 0;
        na = 0;
        let p = ia;
        for (; p + 3 < end; p += 4) {
          up[na] = p;
          na += +!(kl[p] + kh[p] < pivot);
          up[na] = p + 1;
          na += +!(kl[p + 1] + kh[p + 1] < pivot);
          up[na] = p + 2;
          na += +!(kl[p + 2] + kh[p + 2] < pivot);
          up[na] = p + 3;
          na += +!(kl[p + 3] + kh[p + 3] < pivot);
        }
        for (; p < end; p++) {
          up[na] = p;
          na += +!(kl[p] + kh[p] < pivot);
        }
        ia = end;
        continue;
      }
      if (hb === nb && jb > lastUp) {
        const end = jb - SCAN_BLOCK > lastUp ? jb - SCAN_BLOCK : lastUp;
        hb = 0;
        nb = 0;
        let p = jb;
        for (; p - 3 > end; p -= 4) {
          down[nb] = p;
          nb += +!(kl[p] + kh[p] > pivot);
          down[nb] = p - 1;
          nb += +!(kl[p - 1] + kh[p - 1] > pivot);
          down[nb] = p - 2;
          nb += +!(kl[p - 2] + kh[p - 2] > pivot);
          down[nb] = p - 3;
          nb += +!(kl[p - 3] + kh[p - 3] > pivot);
        }
        for (; p > end; p--) {
          down[nb] = p;
          nb += +!(kl[p] + kh[p] > pivot);
        }
        jb = end;
        continue;
      }
      const a = ha < na ? up[ha] : lastDown;
      const b = hb < nb ? down[hb] : lastUp;
      if (a >= lastDown || b <= lastUp || a > b) {
        // Crossed: the scans end at the next stops, or at the positions swapped last.
        i = a < lastDown ? a : lastDown;
        j = b > lastUp ? b : lastUp;
        break;
      }
      ha++;
      hb++;
      lastUp = a;
      lastDown = b;
      if (a === b) {
        // The middle element swaps with itself and both scans step past it.
        i = a + 1;
        j = a - 1;
        break;
      }
      swapSlots(order, kl, kh, o1, o2, o3, o4, a, b);
    }
    if (k <= j) r = j;
    else if (k >= i) l = i;
    else return;
  }
  if (r > l) selectShort(order, kl, kh, o1, o2, o3, o4, l, r, k);
}

/**
 * selectOrder on a range of at most 64 positions l..r: the stops of both
 * scans are found in one sweep without branches, as bits of two words each
 * (offsets from l below 32, and from 32), and paired lowest up-stop with
 * highest down-stop, as the listed stops are.
 */
function selectShort(
  order: Int32Array,
  kl: Float64Array,
  kh: Float64Array,
  o1: Float64Array,
  o2: Float64Array,
  o3: Float64Array,
  o4: Float64Array,
  l: number,
  r: number,
  k: number,
): void {
  while (r > l) {
    const m = (l + r) >> 1;
    const pivot = kl[m] + kh[m];
    const w = r - l + 1;
    const w0 = w < 32 ? l + w : l + 32;
    let ge0 = 0, le0 = 0, ge1 = 0, le1 = 0;
    let p = l;
    for (let s = 0; p < w0; p++, s++) {
      const key = kl[p] + kh[p];
      ge0 |= +!(key < pivot) << s;
      le0 |= +!(key > pivot) << s;
    }
    for (let s = 0; p <= r; p++, s++) {
      const key = kl[p] + kh[p];
      ge1 |= +!(key < pivot) << s;
      le1 |= +!(key > pivot) << s;
    }
    // Offsets swapped last on either side, and where the scans end.
    let lastUp = -1, lastDown = w;
    let i: number, j: number;
    for (;;) {
      const a = ge0 !== 0 ? 31 - Math.clz32(ge0 & -ge0) : ge1 !== 0 ? 63 - Math.clz32(ge1 & -ge1) : lastDown;
      const b = le1 !== 0 ? 63 - Math.clz32(le1) : le0 !== 0 ? 31 - Math.clz32(le0) : lastUp;
      if (a >= lastDown || b <= lastUp || a > b) {
        // Crossed: the scans end at the next stops, or at the offsets swapped last.
        i = a < lastDown ? a : lastDown;
        j = b > lastUp ? b : lastUp;
        break;
      }
      if (a === b) {
        // The middle element swaps with itself and both scans step past it.
        i = a + 1;
        j = a - 1;
        break;
      }
      lastUp = a;
      lastDown = b;
      if (a < 32) ge0 &= ge0 - 1;
      else ge1 &= ge1 - 1;
      if (b < 32) le0 ^= 1 << b;
      else le1 ^= 1 << b;
      const x = l + a, y = l + b;
      swapSlots(order, kl, kh, o1, o2, o3, o4, x, y);
    }
    i += l;
    j += l;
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

/**
 * A bulk-built tree laid out for box queries: the nodes in the order a query
 * visits them (a node, then its left subtree, then its right one), each with
 * its box, its range of content and the index just past its subtree, and all
 * content with its boxes in that same order.
 */
/** A bulk-built tree as arrays: node i's box at 6i (low x, y, z, high x, y, z), the node after its subtree, and its items start..end. */
export interface QueryLayout<T> {
  count: number;
  nodeBoxes: Float64Array;
  after: Int32Array;
  start: Int32Array;
  end: Int32Array;
  items: T[];
  boxes: Float64Array;
}

export class BvhNode<T> {
  readonly boxOf: (item: T) => Box3;
  /**
   * The node's box, or null for a node of a bulk build until its box is
   * asked for: a tree has many nodes, each box is three objects and each of
   * their numbers one more, and queries of a bulk-built tree need none.
   */
  private boxObject: Box3 | null;
  /** Where the box of a bulk-built node is kept as numbers, and at which index. */
  private boxNumbers: Float64Array | null = null;
  private boxAt = 0;
  readonly level: number;
  /**
   * The items held at this node, and their boxes (kept so that queries need
   * not ask for them again). A leaf of a bulk build makes each list when it is
   * first asked for: queries of the tree read the build's own arrays.
   */
  private itemList: T[] | null = NO_ITEMS as T[];
  private boxList: Box3[] | null = NO_ITEMS as Box3[];
  /** The build whose positions from leafStart hold the items and boxes of a leaf whose lists are not made yet. */
  private leafOf: BuildJob<T> | null = null;
  private leafStart = 0;
  private leafCount = 0;
  private leftNode: BvhNode<T> | null = null;
  private rightNode: BvhNode<T> | null = null;
  /** The build whose node arrays hold this node's children from index childrenAt, until they are made. */
  private childrenOf: BuildJob<T> | null = null;
  private childrenAt = 0;
  /**
   * Items put into this node whose box it does not contain. They are kept
   * (and found by every query) instead of being dropped.
   */
  overflow: T[] = NO_ITEMS as T[];
  overflowBoxes: Box3[] = NO_ITEMS as Box3[];
  private overflowBox: Box3 | null = null;

  // A numeric copy of the content boxes, for tight query loops. (The node's
  // own box is not copied into fields: a tree has many nodes, each such
  // number is an object of its own, and bulk-built trees are queried through
  // their layout.)
  private flat: Float64Array | null = null;
  private flatOffset = 0;
  /**
   * The node whose build or split made this one: changes below a node are
   * reported up this chain, so that a query layout above knows it is stale.
   */
  private owner: BvhNode<T> | null = null;
  /** The query layout of this subtree, made at the first query after a bulk build. */
  private layout: QueryLayout<T> | null = null;
  /** The node arrays of this node's last bulk build while nothing has changed since; a layout is made from them. */
  private built: BuildJob<T> | null = null;

  constructor(box: Box3, level: number, boxOf: (item: T) => Box3, adoptBox = false) {
    this.boxObject = box === BUILT_BOX ? null : adoptBox ? box : box.clone();
    this.level = level;
    this.boxOf = boxOf;
  }

  get left(): BvhNode<T> | null {
    if (this.childrenOf) this.makeChildren();
    return this.leftNode;
  }
  set left(node: BvhNode<T> | null) {
    if (this.childrenOf) this.makeChildren();
    this.leftNode = node;
  }
  get right(): BvhNode<T> | null {
    if (this.childrenOf) this.makeChildren();
    return this.rightNode;
  }
  set right(node: BvhNode<T> | null) {
    if (this.childrenOf) this.makeChildren();
    this.rightNode = node;
  }

  get content(): T[] {
    if (this.itemList) return this.itemList;
    const { order, items } = this.leafOf!;
    const list = new Array<T>(this.leafCount);
    for (let i = 0, p = this.leafStart; i < list.length; i++, p++) list[i] = items[order[p]];
    return (this.itemList = list);
  }
  set content(list: T[]) {
    this.itemList = list;
  }

  get contentBoxes(): Box3[] {
    if (this.boxList) return this.boxList;
    const { order, boxes } = this.leafOf!;
    const list = new Array<Box3>(this.leafCount);
    for (let i = 0, p = this.leafStart; i < list.length; i++, p++) list[i] = boxes[order[p]];
    return (this.boxList = list);
  }
  set contentBoxes(list: Box3[]) {
    this.boxList = list;
  }

  /** Fixed at construction; never shrunk or grown. */
  get box(): Box3 {
    return (this.boxObject ??= boxFromNumbers(this.boxNumbers!, this.boxAt));
  }

  /** Inner nodes share one empty content list until an item stays at them. */
  private ownContent(): void {
    if (this.content === NO_ITEMS) {
      this.content = [];
      this.contentBoxes = [];
    }
  }

  /** Drops the numeric copy of the content boxes after the content changed from outside. */
  clearCache(): void {
    this.flat = null;
    this.changed();
  }

  /**
   * Something in this subtree changed: the query layouts of this node and of
   * the nodes above it go, and are not made again until a new bulk build (a
   * tree that keeps changing is queried node by node).
   */
  private changed(): void {
    for (let n: BvhNode<T> | null = this; n; n = n.owner) {
      n.layout = null;
      n.built = null;
    }
  }

  private flatBoxes(): Float64Array {
    if (this.flat) return this.flat;
    const f = new Float64Array(6 * this.contentBoxes.length);
    this.contentBoxes.forEach((b, i) => f.set([b.lower.x, b.lower.y, b.lower.z, b.higher.x, b.higher.y, b.higher.z], 6 * i));
    this.flat = f;
    this.flatOffset = 0;
    return f;
  }

  /** Bulk build from records; the box used for the split axis is the given one or the records' union. */
  build(records: BvhRecord<T>[], box?: Box3): void {
    this.buildOwned(
      records.map((r) => r.item),
      records.map((r) => r.box),
      box,
    );
  }

  /** Bulk build from parallel lists of items and boxes; records are ordered by their box centres. */
  buildFrom(items: readonly T[], boxes: readonly Box3[], box?: Box3): void {
    this.buildOwned(items.slice(), boxes.slice(), box);
  }

  /**
   * buildFrom with lists that the build may keep (nothing else holds or
   * changes them): leaves make their lists from them when first asked.
   */
  buildOwned(items: readonly T[], boxes: Box3[], box?: Box3): void {
    const n = items.length;
    if (scratchHolds !== boxes) {
      boundScratch(n);
      for (let i = 0; i < n; i++) putBounds(i, boxes[i]);
    }
    scratchHolds = null;
    const order = new Int32Array(n);
    for (let i = 0; i < n; i++) order[i] = i;
    subtreeCounts.clear();
    const nodes = subtreeNodes(n, this.level);
    const job: BuildJob<T> = {
      items,
      boxes,
      lx: scratchLx,
      ly: scratchLy,
      lz: scratchLz,
      hx: scratchHx,
      hy: scratchHy,
      hz: scratchHz,
      b: new Float64Array(6 * n),
      order,
      nodeBoxes: new Float64Array(6 * nodes),
      after: new Int32Array(nodes),
      start: new Int32Array(nodes),
      end: new Int32Array(nodes),
    };
    this.changed();
    const own = this.box;
    const hadChildren = this.childrenOf !== null || this.leftNode !== null || this.rightNode !== null;
    job.nodeBoxes.set([own.lower.x, own.lower.y, own.lower.z, own.higher.x, own.higher.y, own.higher.z]);
    let leaf = true;
    if (n <= LEAF_SIZE || this.level >= MAX_LEVEL) {
      this.setLeaf(job, 0, n, 0);
    } else {
      leaf = false;
      const bb = new Float64Array(6);
      if (box) bb.set([box.lower.x, box.lower.y, box.lower.z, box.higher.x, box.higher.y, box.higher.z]);
      else unionAt(job, 0, n, bb, 0);
      splitRange(job, 0, n, 0, this.level, bb[3] - bb[0], bb[4] - bb[1], bb[5] - bb[2]);
      this.leftNode = this.rightNode = null;
      this.childrenOf = job;
      this.childrenAt = 0;
    }
    // A build into a leaf keeps any children the node had, and a split one any
    // content it had: the layout holds only what the build made.
    this.built = (leaf ? hadChildren : this.content.length > 0) ? null : job;
    job.lx = job.ly = job.lz = job.hx = job.hy = job.hz = EMPTY_NUMBERS;
  }

  private setLeaf(job: BuildJob<T>, lo: number, hi: number, index: number): void {
    leafRange(job, lo, hi, index);
    this.becomeLeaf(job, lo, hi);
  }

  /** Makes this node the leaf of the build holding its positions lo..hi-1. */
  private becomeLeaf(job: BuildJob<T>, lo: number, hi: number): void {
    this.itemList = null;
    this.boxList = null;
    this.leafOf = job;
    this.leafStart = lo;
    this.leafCount = hi - lo;
    // The build keeps the box numbers in position order: the leaf reads its slice.
    this.flat = job.b;
    this.flatOffset = 6 * lo;
  }

  /**
   * The children of an inner node of a bulk build, made from the build's node
   * arrays when first asked for: queries of the tree read the arrays, and
   * most trees are never walked node by node.
   */
  private makeChildren(): void {
    const job = this.childrenOf!;
    const index = this.childrenAt;
    this.childrenOf = null;
    const li = index + 1;
    this.leftNode = this.builtChild(job, li);
    this.rightNode = this.builtChild(job, job.after[li]);
  }

  private builtChild(job: BuildJob<T>, index: number): BvhNode<T> {
    const child = new BvhNode<T>(BUILT_BOX, this.level + 1, this.boxOf);
    child.boxNumbers = job.nodeBoxes;
    child.boxAt = 6 * index;
    child.owner = this;
    if (job.after[index] === index + 1) child.becomeLeaf(job, job.start[index], job.end[index]);
    else {
      child.childrenOf = job;
      child.childrenAt = index;
    }
    return child;
  }

  /** Incremental insertion. */
  put(item: T): void {
    const ib = this.boxOf(item);
    if (!this.box.containsBox(ib)) {
      if (this.overflow === NO_ITEMS) {
        this.overflow = [];
        this.overflowBoxes = [];
      }
      this.overflow.push(item);
      this.overflowBoxes.push(ib);
      (this.overflowBox ??= new Box3()).addBox(ib);
      return;
    }
    this.changed();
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
      this.ownContent();
      this.content.push(item);
      this.contentBoxes.push(ib);
      this.flat = null;
      return;
    }
    this.ownContent();
    this.content.push(item);
    this.contentBoxes.push(ib);
    this.flat = null;
    if (this.content.length > LEAF_SIZE && this.level < MAX_LEVEL) this.split();
  }

  /** Removes the first occurrence (by identity) from this node or, when absent, from its children. */
  remove(item: T): boolean {
    this.changed();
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
      this.flat = null;
      return true;
    }
    return (this.left?.removeInside(item) ?? false) || (this.right?.removeInside(item) ?? false);
  }

  /** Splits a node holding more than 12 items at the median of their centres on the longest axis. */
  split(): void {
    const n = this.content.length;
    if (n <= LEAF_SIZE) return;
    this.changed();
    const records: BvhRecord<T>[] = this.content.map((item, i) => ({ item, box: this.contentBoxes[i], centre: boxCenter(this.contentBoxes[i]) }));
    const around = unionOf(records, 0, n);
    const axis = vec3MaxAxis(around.size());
    records.sort((a, b) => axisValue(a.centre, axis) - axisValue(b.centre, axis));
    const mid = Math.floor(n / 2);
    if (mid === 0 || mid === n) return;
    this.left = new BvhNode<T>(unionOf(records, 0, mid), this.level + 1, this.boxOf);
    this.right = new BvhNode<T>(unionOf(records, mid, n), this.level + 1, this.boxOf);
    this.left.owner = this;
    this.right.owner = this;
    this.content = [];
    this.contentBoxes = [];
    for (const r of records) {
      const inLeft = this.left.box.containsBox(r.box);
      const inRight = this.right.box.containsBox(r.box);
      const target = inLeft !== inRight ? (inLeft ? this.left : this.right) : this;
      target.ownContent();
      target.content.push(r.item);
      target.contentBoxes.push(r.box);
      target.flat = null;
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
    if (this.built) {
      queryLayout(
        (this.layout ??= this.makeLayout()),
        box.lower.x,
        box.lower.y,
        box.lower.z,
        box.higher.x,
        box.higher.y,
        box.higher.z,
        out,
      );
      return out;
    }
    this.queryInside(box, out);
    return out;
  }

  /**
   * The node arrays of an unchanged bulk build in the order of the
   * node-by-node walk, or null: for walks of their own (rays) that would
   * otherwise make a node object for every node they pass. The overflow is
   * not in them.
   */
  walkLayout(): Readonly<QueryLayout<T>> | null {
    return this.built ? (this.layout ??= this.makeLayout()) : null;
  }

  /** The layout of an unchanged bulk build: its node arrays, with the content gathered from the leaves. */
  private makeLayout(): QueryLayout<T> {
    const job = this.built!;
    const n = job.items.length;
    // The leaves hold the positions in order, and the inner nodes nothing.
    const items = new Array<T>(n);
    for (let p = 0; p < n; p++) items[p] = job.items[job.order[p]];
    return { count: job.after.length, nodeBoxes: job.nodeBoxes, after: job.after, start: job.start, end: job.end, items, boxes: job.b };
  }
  private queryInside(box: Box3, out: T[]): void {
    const lx = box.lower.x, ly = box.lower.y, lz = box.lower.z;
    const hx = box.higher.x, hy = box.higher.y, hz = box.higher.z;
    this.queryNumbers(lx, ly, lz, hx, hy, hz, out);
  }
  private queryNumbers(lx: number, ly: number, lz: number, hx: number, hy: number, hz: number, out: T[]): void {
    const l = this.box.lower,
      u = this.box.higher;
    if (l.x > hx || u.x < lx || l.y > hy || u.y < ly || l.z > hz || u.z < lz) return;
    const c = this.content;
    if (c.length > 0) {
      const f = this.flatBoxes();
      for (let i = 0, k = this.flatOffset; i < c.length; i++, k += 6) {
        if (f[k] <= hx && f[k + 3] >= lx && f[k + 1] <= hy && f[k + 4] >= ly && f[k + 2] <= hz && f[k + 5] >= lz) out.push(c[i]);
      }
    }
    if (this.left) this.left.queryNumbers(lx, ly, lz, hx, hy, hz, out);
    if (this.right) this.right.queryNumbers(lx, ly, lz, hx, hy, hz, out);
  }

  clearOverflow(): void {
    this.changed();
    this.overflow = NO_ITEMS as T[];
    this.overflowBoxes = NO_ITEMS as Box3[];
    this.overflowBox = null;
  }

  /** The overflow of this node as one traversal record, or null. */
  overflowRecord(): { content: T[]; box: Box3 } | null {
    return this.overflow.length > 0 && this.overflowBox ? { content: this.overflow, box: this.overflowBox } : null;
  }
}

/** Every item of the layout whose box meets the box, in the order of the node-by-node walk. */
function queryLayout<T>(lay: QueryLayout<T>, lx: number, ly: number, lz: number, hx: number, hy: number, hz: number, out: T[]): void {
  const nb = lay.nodeBoxes;
  const after = lay.after;
  const start = lay.start;
  const end = lay.end;
  const f = lay.boxes;
  const items = lay.items;
  const count = lay.count;
  let i = 0;
  while (i < count) {
    const o = 6 * i;
    if (nb[o] > hx || nb[o + 3] < lx || nb[o + 1] > hy || nb[o + 4] < ly || nb[o + 2] > hz || nb[o + 5] < lz) {
      i = after[i];
      continue;
    }
    for (let c = start[i], e = end[i], k = 6 * c; c < e; c++, k += 6) {
      if (f[k] <= hx && f[k + 3] >= lx && f[k + 1] <= hy && f[k + 4] >= ly && f[k + 2] <= hz && f[k + 5] >= lz) out.push(items[c]);
    }
    i++;
  }
}

/** Clears the node and bulk-builds it from the items. */
export function bvhBuild<T>(node: BvhNode<T>, items: readonly T[]): BvhNode<T> {
  node.content = [];
  node.contentBoxes = [];
  node.clearCache();
  node.clearOverflow();
  node.left = null;
  node.right = null;
  // The bounds go into the build's lists as the boxes are asked for (a box
  // getter that starts a build of its own takes the lists over, and then the
  // build refills them).
  const n = items.length;
  const boxes: Box3[] = new Array(n);
  boundScratch(n);
  scratchHolds = boxes;
  const lx = scratchLx, ly = scratchLy, lz = scratchLz, hx = scratchHx, hy = scratchHy, hz = scratchHz;
  for (let i = 0; i < n; i++) {
    const box = (boxes[i] = node.boxOf(items[i]));
    const lo = box.lower, hi = box.higher;
    lx[i] = lo.x;
    ly[i] = lo.y;
    lz[i] = lo.z;
    hx[i] = hi.x;
    hy[i] = hi.y;
    hz[i] = hi.z;
  }
  node.buildOwned(items.slice(), boxes);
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
      const k = 9 * i;
      c[k] = a.x;
      c[k + 1] = a.y;
      c[k + 2] = a.z;
      c[k + 3] = b.x;
      c[k + 4] = b.y;
      c[k + 5] = b.z;
      c[k + 6] = cc.x;
      c[k + 7] = cc.y;
      c[k + 8] = cc.z;
      const box = new Box3().addPoint(a).addPoint(b).addPoint(cc);
      this.boxes[i] = box;
      this.bounds.addBox(box);
      const e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z;
      const e2x = cc.x - a.x, e2y = cc.y - a.y, e2z = cc.z - a.z;
      const nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
      const doubleArea = Math.sqrt(nx * nx + ny * ny + nz * nz);
      this.invDoubleArea[i] = doubleArea > 0 ? 1 / doubleArea : 0;
    }
    const indices: number[] = [];
    for (let i = 0; i < n; i++) indices.push(i);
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
