// Simple rings with an edge grid, polygon sets of rings, outer/hole
// nesting and the joining of holes into their outer ring by bridge edges.

import { BitGrid } from './bit-grid';
import { Box2 } from './box';
import { PARALLEL_EPS, ringPointTolerance, RING_ON_OUTLINE_FACTOR } from './tolerances';
import { Vec2, type Vec2Like } from './vec2';
import type { Matrix2D } from './matrix';
import { matrix2DTransformPoint } from './matrix';
import { polygonSignedArea, segmentIntersection, segmentsCross, lineParameter } from './predicates';

/** Rings up to this many edges are searched edge by edge rather than through their grid. */
const SMALL_RING = 48;

function cellOf(v: number, lower: number, size: number, n: number): number {
  if (!(size > 0)) return 0;
  const c = Math.floor((n * (v - lower)) / size);
  return c < 0 ? 0 : c >= n ? n - 1 : c;
}

/**
 * The box of the points, as Box2.addPoints makes it, with a loop of its own
 * so that it sees only the point objects of rings and outlines.
 */
export function pointBounds(points: readonly Vec2Like[]): Box2 {
  const n = points.length;
  if (n === 0) return new Box2();
  let lx = points[0].x, ly = points[0].y, hx = lx, hy = ly;
  for (let i = 1; i < n; i++) {
    const p = points[i];
    if (p.x < lx) lx = p.x;
    if (p.y < ly) ly = p.y;
    if (p.x > hx) hx = p.x;
    if (p.y > hy) hy = p.y;
  }
  const box = new Box2(points[0]);
  box.lower.set(lx, ly);
  box.higher.set(hx, hy);
  return box;
}

/** A closed ring of points whose edges are entered in an n x n grid (n = floor(sqrt(count)) + 1). */
export class IndexedRing {
  readonly points: Vec2[];
  readonly bounds: Box2;
  readonly size: Vec2;
  readonly n: number;
  private edgeGrid: BitGrid | null = null;

  constructor(points: readonly Vec2Like[]) {
    this.points = points.map((p) => (p instanceof Vec2 ? p : new Vec2(p.x, p.y)));
    this.bounds = pointBounds(this.points);
    this.size = this.bounds.size();
    this.n = Math.floor(Math.sqrt(this.points.length)) + 1;
  }
  /** The edge grid, built at the first query: many rings are never queried. */
  private get grid(): BitGrid {
    if (this.edgeGrid) return this.edgeGrid;
    const count = this.points.length;
    const grid = new BitGrid(this.n, count);
    for (let i = 0; i < count; i++) {
      const a = this.points[i];
      const b = this.points[(i + 1) % count];
      grid.add(i, this.column(a.x), this.column(b.x), this.row(a.y), this.row(b.y));
    }
    return (this.edgeGrid = grid);
  }
  column(x: number): number {
    return cellOf(x, this.bounds.lower.x, this.size.x, this.n);
  }
  row(y: number): number {
    return cellOf(y, this.bounds.lower.y, this.size.y, this.n);
  }
  get count(): number {
    return this.points.length;
  }
  /** Indices of the edges whose cells meet the cell range of segment a-b, ascending. */
  candidates(a: Vec2Like, b: Vec2Like, out: number[] = []): number[] {
    return this.grid.query(this.column(a.x), this.column(b.x), this.row(a.y), this.row(b.y), null, out);
  }
  /** The first candidate edge (ascending index) crossing a-b, or null. */
  crossing(a: Vec2Like, b: Vec2Like): { segment: number } | null {
    const i = this.firstCrossing(a, b);
    return i < 0 ? null : { segment: i };
  }
  /** Index of the first candidate edge crossing a-b, ignoring edges with an end exactly at `skip`; -1 when none. */
  firstCrossing(a: Vec2Like, b: Vec2Like, skip?: Vec2Like): number {
    const p = this.points;
    const n = p.length;
    if (n <= SMALL_RING) {
      // Every crossing edge is a grid candidate, so walking all edges of a
      // small ring in order finds the same first crossing, without the grid.
      const x0 = Math.min(a.x, b.x), x1 = Math.max(a.x, b.x), y0 = Math.min(a.y, b.y), y1 = Math.max(a.y, b.y);
      for (let i = 0; i < n; i++) {
        const ea = p[i];
        const eb = p[i + 1 === n ? 0 : i + 1];
        if (Math.max(ea.x, eb.x) < x0 || Math.min(ea.x, eb.x) > x1 || Math.max(ea.y, eb.y) < y0 || Math.min(ea.y, eb.y) > y1) continue;
        if (skip && ((ea.x === skip.x && ea.y === skip.y) || (eb.x === skip.x && eb.y === skip.y))) continue;
        if (segmentsCross(a, b, ea, eb)) return i;
      }
      return -1;
    }
    const list = this.scratch;
    list.length = 0;
    this.candidates(a, b, list);
    for (let k = 0; k < list.length; k++) {
      const i = list[k];
      const ea = p[i];
      const eb = p[i + 1 === n ? 0 : i + 1];
      if (skip && ((ea.x === skip.x && ea.y === skip.y) || (eb.x === skip.x && eb.y === skip.y))) continue;
      if (segmentsCross(a, b, ea, eb)) return i;
    }
    return -1;
  }
  private readonly scratch: number[] = [];
}

export function ringEdge(ring: IndexedRing, i: number): { a: Vec2; b: Vec2 } {
  const p = ring.points;
  return { a: p[i], b: p[(i + 1) % p.length] };
}
export function ringEdgeCandidates(ring: IndexedRing, a: Vec2Like, b: Vec2Like): number[] {
  return ring.candidates(a, b);
}
/** The first crossing of a-b other than edge edgeIndex and its two neighbours. */
export function findRingCrossing(ring: IndexedRing, a: Vec2Like, b: Vec2Like, edgeIndex: number): { segment: number } | null {
  const n = ring.count;
  const before = (edgeIndex - 1 + n) % n;
  const after = (edgeIndex + 1) % n;
  for (const i of ring.candidates(a, b)) {
    if (i === edgeIndex || i === before || i === after) continue;
    const e = ringEdge(ring, i);
    if (segmentsCross(a, b, e.a, e.b)) return { segment: i };
  }
  return null;
}
export function ringCrossings(ring: IndexedRing, a: Vec2Like, b: Vec2Like): number[] {
  return ring.candidates(a, b).filter((i) => {
    const e = ringEdge(ring, i);
    return segmentsCross(a, b, e.a, e.b);
  });
}
/** The first crossing edge, ignoring edges with an end point near p. */
export function findRingCrossingAwayFrom(ring: IndexedRing, a: Vec2Like, b: Vec2Like, p: Vec2Like): { segment: number } | null {
  const tol = ringPointTolerance(ring.size.length());
  for (const i of ring.candidates(a, b)) {
    const e = ringEdge(ring, i);
    if (near(e.a, p, tol) || near(e.b, p, tol)) continue;
    if (segmentsCross(a, b, e.a, e.b)) return { segment: i };
  }
  return null;
}
function near(p: Vec2Like, q: Vec2Like, tol: number): boolean {
  return Math.hypot(p.x - q.x, p.y - q.y) <= tol;
}
/** Index of the vertex with the smallest x, the first on ties. */
export function leftmostVertexIndex(ring: IndexedRing | { points: readonly Vec2Like[] }): number {
  const p = ring.points;
  let best = 0;
  for (let i = 1; i < p.length; i++) if (p[i].x < p[best].x) best = i;
  return best;
}

/** Crossing parity of a ray from p towards +x, counting only the candidate edges of the ray. */
function ringContainsEvenOdd(ring: IndexedRing, p: Vec2Like): boolean {
  const far = new Vec2(Math.max(ring.bounds.higher.x, p.x) + 1, p.y);
  let inside = false;
  for (const i of ring.candidates(p, far)) {
    const { a, b } = ringEdge(ring, i);
    if (a.y <= p.y !== b.y <= p.y) {
      const x = a.x + ((p.y - a.y) * (b.x - a.x)) / (b.y - a.y);
      if (x > p.x) inside = !inside;
    }
  }
  return inside;
}

/** The outline without near-duplicate points, or null below three input points. */
export function cleanRing(points: readonly Vec2Like[]): Vec2[] | null {
  const n = points.length;
  if (n < 3) return null;
  const box = new Box2().addPoints(points);
  const tol = ringPointTolerance(box.size().length());
  const out: Vec2[] = [new Vec2(points[0].x, points[0].y)];
  for (let i = 1; i < n - 1; i++) {
    if (!near(points[i], out[out.length - 1], tol)) out.push(new Vec2(points[i].x, points[i].y));
  }
  const last = points[n - 1];
  if (!near(last, points[n - 2], tol) && !near(last, points[0], tol)) out.push(new Vec2(last.x, last.y));
  return out;
}

/** Ring b lies inside ring a: every edge midpoint of b off a's outline lies inside a, and at least one does. */
export function isRingInside(a: IndexedRing, b: IndexedRing): boolean {
  if (!a.bounds.intersects(b.bounds)) return false;
  const tol = RING_ON_OUTLINE_FACTOR * a.size.length();
  let counted = 0;
  const n = b.count;
  for (let i = 0; i < n; i++) {
    const p = b.points[i];
    const q = b.points[(i + 1) % n];
    const mid = new Vec2((p.x + q.x) / 2, (p.y + q.y) / 2);
    if (onRing(a, mid, tol)) continue;
    if (a.bounds.contains(mid) && ringContainsEvenOdd(a, mid)) counted++;
    else return false;
  }
  return counted > 0;
}
function onRing(ring: IndexedRing, p: Vec2, tol: number): boolean {
  const lo = new Vec2(p.x - tol, p.y - tol);
  const hi = new Vec2(p.x + tol, p.y + tol);
  for (const i of ring.candidates(lo, hi)) {
    const { a, b } = ringEdge(ring, i);
    const t = Math.min(1, Math.max(0, lineParameter(a, b, p)));
    if (Math.hypot(a.x + (b.x - a.x) * t - p.x, a.y + (b.y - a.y) * t - p.y) <= tol) return true;
  }
  return false;
}

/** A polygon set: simple rings made from possibly self-crossing loops. */
export class PolygonPath {
  readonly rings: IndexedRing[] = [];
  readonly bounds = new Box2();
  readonly asGiven: boolean;

  constructor(loops: readonly (readonly Vec2Like[])[], asGiven = false) {
    this.asGiven = asGiven;
    const work: Vec2[][] = [];
    for (const loop of loops) {
      const pts = asGiven ? loop.map((p) => new Vec2(p.x, p.y)) : cleanRing(loop);
      if (pts && pts.length > 0) work.push(pts);
    }
    if (asGiven) {
      for (const pts of work) this.addRing(new IndexedRing(pts));
      return;
    }
    // Depth-first, so rings complete in the order their loops were given.
    const stack = work.reverse();
    while (stack.length > 0) {
      const pts = stack.pop()!;
      const ring = new IndexedRing(pts);
      const split = splitAtFirstCrossing(ring);
      if (!split) {
        this.addRing(ring);
        continue;
      }
      const parts: Vec2[][] = [];
      for (const part of split) {
        const cleaned = cleanRing(part);
        if (cleaned && cleaned.length >= 3) parts.push(cleaned);
      }
      for (let i = parts.length - 1; i >= 0; i--) stack.push(parts[i]);
    }
  }
  private addRing(ring: IndexedRing): void {
    this.rings.push(ring);
    this.bounds.addBox(ring.bounds);
  }
  /** New polygon set from the transformed ring points, cleaned and split again. */
  transform(m: Matrix2D): PolygonPath {
    return new PolygonPath(
      this.rings.map((r) => r.points.map((p) => matrix2DTransformPoint(m, p))),
      false,
    );
  }
}

function splitAtFirstCrossing(ring: IndexedRing): [Vec2[], Vec2[]] | null {
  const n = ring.count;
  for (let e = 0; e < n; e++) {
    const { a, b } = ringEdge(ring, e);
    const hit = findRingCrossing(ring, a, b, e);
    if (!hit) continue;
    const l = hit.segment;
    if (l < e) continue;
    const c = ringEdge(ring, l);
    const x = segmentIntersection(a, b, c.a, c.b) ?? c.a.clone();
    const p = ring.points;
    const first = p.slice(0, e + 1).concat([x], p.slice(l + 1));
    const second = p.slice(e + 1, l + 1).concat([x.clone()]);
    return [first, second];
  }
  return null;
}

export interface LoopWithHoles {
  outer: IndexedRing;
  holes?: IndexedRing[];
}

/** Outers with their direct holes; islands inside holes become outers of their own. */
export function loopsWithHoles(polygonPath: PolygonPath): LoopWithHoles[] {
  const result: LoopWithHoles[] = [];
  let rings = polygonPath.rings.slice();
  while (rings.length > 0) {
    const n = rings.length;
    const inside: boolean[][] = [];
    for (let i = 0; i < n; i++) {
      inside.push([]);
      for (let j = 0; j < n; j++) inside[i].push(i !== j && isRingInside(rings[i], rings[j]));
    }
    const depth = (j: number): number => {
      let d = 0;
      for (let i = 0; i < n; i++) if (inside[i][j]) d++;
      return d;
    };
    const used = new Array<boolean>(n).fill(false);
    for (let i = 0; i < n; i++) {
      if (depth(i) !== 0) continue;
      used[i] = true;
      const holes: IndexedRing[] = [];
      for (let j = 0; j < n; j++) {
        if (!inside[i][j]) continue;
        // Direct holes: inside this outer and inside no third ring.
        let third = false;
        for (let k = 0; k < n && !third; k++) if (k !== i && k !== j && inside[k][j]) third = true;
        if (!third) {
          holes.push(rings[j]);
          used[j] = true;
        }
      }
      result.push(holes.length > 0 ? { outer: rings[i], holes } : { outer: rings[i] });
    }
    const rest = rings.filter((_, i) => !used[i]);
    if (rest.length === rings.length) {
      // Mutually nested rings cannot be ordered; take them as outers rather than lose them.
      for (const r of rest) result.push({ outer: r });
      break;
    }
    rings = rest;
  }
  return result;
}

/**
 * polygonSignedArea summed the same way, kept apart so that this hot loop
 * sees only ring points (the shared one meets every kind of point object).
 */
function ringSignedArea(points: readonly Vec2[]): number {
  const n = points.length;
  if (n < 3) return 0;
  let s = 0;
  let p = points[n - 1];
  for (let i = 0; i < n; i++) {
    const q = points[i];
    s += p.x * q.y - q.x * p.y;
    p = q;
  }
  return s / 2;
}

function oriented(points: readonly Vec2[], ccw: boolean): Vec2[] {
  const a = ringSignedArea(points);
  return (a > 0) === ccw || a === 0 ? points.slice() : points.slice().reverse();
}

/**
 * The outer ring while holes are joined in, and one edge grid over the outer
 * ring and every hole, so that a bridge candidate is tested only against the
 * edges near its segment.
 *
 * The ring is a linked list of vertex ids (an edge is named by its start
 * vertex). Edge records hold the edge's end points and its owner: the outer
 * ring, a hole not yet joined, or nothing (replaced). When a hole is joined
 * its edges keep their records and pass to the outer ring; only the two
 * bridge edges are new, and the outer edge cut by the bridge keeps its record
 * under the copy of its start vertex.
 */
class BridgeRing {
  /** Ring vertices by id: the outer's points, then each joined hole's and the bridge copies. */
  readonly pts: Vec2[];
  /** Successor of each ring vertex id. */
  readonly next: Int32Array;
  count = 0;
  /** Edge record of each ring vertex id. */
  private readonly recOf: Int32Array;
  // Edge records.
  private records = 0;
  /** Edge record end points, four numbers a record: ax, ay, bx, by. */
  private readonly ends: Float64Array;
  /** OUTER, REPLACED or the number of the hole the edge belongs to. */
  private readonly owner: Int32Array;
  /** For outer edges: the ring vertex id the edge starts at. */
  private readonly idOf: Int32Array;
  private readonly stamp: Int32Array;
  private stampNow = 0;
  // Cells: a linked list of record entries per cell.
  private readonly x0: number;
  private readonly y0: number;
  private readonly nx: number;
  private readonly ny: number;
  private readonly sx: number;
  private readonly sy: number;
  private readonly margin: number;
  private readonly cellHead: Int32Array;
  private entries = 0;
  /** Cell entries, two numbers an entry: its record and the next entry of its cell (-1 ends). */
  private entry: Int32Array;
  private readonly scratch: BridgeScratch;
  /** Records of the holes' first edges, by hole number. */
  private readonly holeFirst: number[] = [];

  /** Takes over the array of outer points, which grows as holes are joined. */
  constructor(points: Vec2[], holes: readonly (readonly Vec2[])[], bounds: Box2) {
    let edges = points.length;
    for (const h of holes) edges += h.length + 2;
    let lx = bounds.lower.x, ly = bounds.lower.y, hx = bounds.higher.x, hy = bounds.higher.y;
    for (const h of holes)
      for (const p of h) {
        if (p.x < lx) lx = p.x;
        if (p.x > hx) hx = p.x;
        if (p.y < ly) ly = p.y;
        if (p.y > hy) hy = p.y;
      }
    const w = hx - lx, hgt = hy - ly;
    // Roughly one edge per cell, cells about square.
    const cells = Math.max(1, edges);
    const aspect = w > 0 && hgt > 0 ? w / hgt : 1;
    this.nx = w > 0 ? Math.max(1, Math.min(4096, Math.round(Math.sqrt(cells * aspect)))) : 1;
    this.ny = hgt > 0 ? Math.max(1, Math.min(4096, Math.round(Math.sqrt(cells / aspect)))) : 1;
    this.x0 = lx;
    this.y0 = ly;
    this.sx = w > 0 ? this.nx / w : 0;
    this.sy = hgt > 0 ? this.ny / hgt : 0;
    this.margin = 1e-9 * (Math.hypot(w, hgt) + Math.max(Math.abs(lx), Math.abs(ly), Math.abs(hx), Math.abs(hy)));
    const sc = (this.scratch = bridgeScratch(edges, this.nx * this.ny));
    this.cellHead = sc.cellHead;
    this.cellHead.fill(-1, 0, this.nx * this.ny);
    this.ends = sc.ends;
    this.owner = sc.owner;
    this.idOf = sc.idOf;
    this.stamp = sc.stamp;
    this.stamp.fill(0, 0, edges);
    this.entry = sc.entry;
    this.next = sc.next;
    this.recOf = sc.recOf;
    this.pts = points;
    for (let i = 0; i < points.length; i++) this.next[i] = i + 1 === points.length ? 0 : i + 1;
    this.count = points.length;
    for (let i = 0; i < points.length; i++) this.recOf[i] = this.addRecord(points[i], points[(i + 1) % points.length], OUTER, i);
    holes.forEach((h, k) => {
      this.holeFirst.push(this.records);
      for (let i = 0; i < h.length; i++) this.addRecord(h[i], h[(i + 1) % h.length], k, -1);
    });
  }

  // A NaN coordinate (a NaN point, or infinities that cancel) falls in the
  // first cell: a walk must reach its last cell and stop there.
  private col(x: number): number {
    const c = Math.floor((x - this.x0) * this.sx);
    return c >= 0 ? (c < this.nx ? c : this.nx - 1) : 0;
  }
  private row(y: number): number {
    const r = Math.floor((y - this.y0) * this.sy);
    return r >= 0 ? (r < this.ny ? r : this.ny - 1) : 0;
  }
  private addRecord(a: Vec2, b: Vec2, owner: number, id: number): number {
    const rec = this.records++;
    const ax = a.x, ay = a.y, bx = b.x, by = b.y;
    const ends = this.ends, o = 4 * rec;
    ends[o] = ax;
    ends[o + 1] = ay;
    ends[o + 2] = bx;
    ends[o + 3] = by;
    this.owner[rec] = owner;
    this.idOf[rec] = id;
    const m = this.margin;
    const c0 = this.col(Math.min(ax, bx) - m), c1 = this.col(Math.max(ax, bx) + m);
    const r0 = this.row(Math.min(ay, by) - m), r1 = this.row(Math.max(ay, by) + m);
    const need = (r1 - r0 + 1) * (c1 - c0 + 1);
    if (2 * (this.entries + need) > this.entry.length) this.growEntries(2 * (this.entries + need));
    const head = this.cellHead, entry = this.entry, nx = this.nx;
    let e = this.entries;
    for (let r = r0; r <= r1; r++)
      for (let c = c0, cell = r * nx + c0; c <= c1; c++, cell++) {
        entry[2 * e] = rec;
        entry[2 * e + 1] = head[cell];
        head[cell] = e;
        e++;
      }
    this.entries = e;
    return rec;
  }
  private growEntries(atLeast: number): void {
    let size = 2 * this.entry.length;
    while (size < atLeast) size *= 2;
    const entry = new Int32Array(size);
    entry.set(this.entry);
    this.entry = entry;
    keepEntries(this.scratch, entry);
  }

  /**
   * The rows of column c that segment a-b (from column ca to cb) passes
   * through, a margin wider, into rowLo..rowHi.
   */
  private columnRows(c: number, ca: number, cb: number, ax: number, ay: number, bx: number, by: number): void {
    const m = this.margin;
    const yMin = Math.min(ay, by), yMax = Math.max(ay, by);
    let yLo = yMin, yHi = yMax;
    const dx = bx - ax;
    if (ca !== cb && dx !== 0) {
      const slope = (by - ay) / dx;
      const xMin = Math.min(ax, bx), xMax = Math.max(ax, bx);
      const cMin = Math.min(ca, cb), cMax = Math.max(ca, cb);
      const xa = c === cMin ? xMin : Math.max(xMin, this.x0 + c / this.sx - m);
      const xb = c === cMax ? xMax : Math.min(xMax, this.x0 + (c + 1) / this.sx + m);
      const ya = ay + (xa - ax) * slope;
      const yb = ay + (xb - ax) * slope;
      yLo = Math.max(yMin, Math.min(ya, yb));
      yHi = Math.min(yMax, Math.max(ya, yb));
    }
    this.rowLo = this.row(yLo - m);
    this.rowHi = this.row(yHi + m);
  }
  private rowLo = 0;
  private rowHi = 0;

  /**
   * The first record, in the order the cells along segment a-b are met
   * walking from a towards b (each cell's records newest first, each record
   * once), that blocks bridge w-h of the given hole, or -1. The walk is
   * written out here rather than given a visit callback so that the
   * blocking test stays inline.
   */
  private walkBlocker(ax: number, ay: number, bx: number, by: number, hole: number, wx: number, wy: number, hx: number, hy: number): number {
    const stamp = ++this.stampNow;
    const ca = this.col(ax), cb = this.col(bx);
    const step = cb >= ca ? 1 : -1;
    const up = by >= ay;
    const head = this.cellHead, entry = this.entry, stamps = this.stamp, nx = this.nx;
    for (let c = ca; ; c += step) {
      this.columnRows(c, ca, cb, ax, ay, bx, by);
      const r0 = this.rowLo, r1 = this.rowHi;
      const rFrom = up ? r0 : r1, rTo = up ? r1 : r0, rStep = up ? 1 : -1;
      for (let r = rFrom; ; r += rStep) {
        for (let e = head[r * nx + c]; e >= 0; e = entry[2 * e + 1]) {
          const rec = entry[2 * e];
          if (stamps[rec] === stamp) continue;
          stamps[rec] = stamp;
          if (this.blocks(rec, hole, wx, wy, hx, hy)) return rec;
        }
        if (r === rTo) break;
      }
      if (c === cb) break;
    }
    return -1;
  }

  /** Puts in idScratch the vertex ids of the outer edges entered in the cells along a-b, in walk order; returns their number. */
  private walkOuter(ax: number, ay: number, bx: number, by: number): number {
    const stamp = ++this.stampNow;
    const ca = this.col(ax), cb = this.col(bx);
    const step = cb >= ca ? 1 : -1;
    const up = by >= ay;
    const head = this.cellHead, entry = this.entry, stamps = this.stamp, nx = this.nx;
    const owner = this.owner, idOf = this.idOf;
    let ids = this.idScratch;
    let n = 0;
    for (let c = ca; ; c += step) {
      this.columnRows(c, ca, cb, ax, ay, bx, by);
      const r0 = this.rowLo, r1 = this.rowHi;
      const rFrom = up ? r0 : r1, rTo = up ? r1 : r0, rStep = up ? 1 : -1;
      for (let r = rFrom; ; r += rStep) {
        for (let e = head[r * nx + c]; e >= 0; e = entry[2 * e + 1]) {
          const rec = entry[2 * e];
          if (stamps[rec] === stamp) continue;
          stamps[rec] = stamp;
          if (owner[rec] !== OUTER) continue;
          if (n === ids.length) {
            const grown = new Int32Array(2 * ids.length);
            grown.set(ids);
            ids = this.idScratch = grown;
          }
          ids[n++] = idOf[rec];
        }
        if (r === rTo) break;
      }
      if (c === cb) break;
    }
    return n;
  }
  private idScratch = new Int32Array(64);

  /**
   * The record blocks bridge w-h of the given hole: an outer edge not
   * touching w, an edge of that hole not touching h, or any edge of another
   * hole still to be joined, that meets the segment.
   */
  blocks(rec: number, hole: number, wx: number, wy: number, hx: number, hy: number): boolean {
    const owner = this.owner[rec];
    if (owner === REPLACED) return false;
    const ends = this.ends, o = 4 * rec;
    const ax = ends[o], ay = ends[o + 1], bx = ends[o + 2], by = ends[o + 3];
    if (owner === OUTER) {
      if ((ax === wx && ay === wy) || (bx === wx && by === wy)) return false;
    } else if (owner === hole) {
      if ((ax === hx && ay === hy) || (bx === hx && by === hy)) return false;
    }
    // Segment w-h meets the edge (end points included, parallel never).
    const rx = hx - wx, ry = hy - wy;
    const sx = bx - ax, sy = by - ay;
    const denom = rx * sy - ry * sx;
    if (Math.abs(denom) <= PARALLEL_EPS) return false;
    const qx = ax - wx, qy = ay - wy;
    const t = (qx * sy - qy * sx) / denom;
    if (t < 0 || t > 1) return false;
    const u = (qx * ry - qy * rx) / denom;
    return u >= 0 && u <= 1;
  }

  /** A record that blocks bridge w-h, searched from h outwards, or -1. */
  blocker(hole: number, wx: number, wy: number, hx: number, hy: number): number {
    return this.walkBlocker(hx, hy, wx, wy, hole, wx, wy, hx, hy);
  }

  /** Ids of the outer edges entered in the cells along segment a-b, ascending (a view of scratch space). */
  outerCandidates(a: Vec2, b: Vec2): Int32Array {
    const n = this.walkOuter(a.x, a.y, b.x, b.y);
    return this.idScratch.subarray(0, n).sort();
  }

  /** Splices hole number k in after w: h, the rest of the hole in order, h again and w again. */
  splice(w: number, hole: readonly Vec2[], k: number, h: number): void {
    const after = this.next[w];
    const nh = hole.length;
    const first = this.pts.length;
    for (let j = 0; j < nh; j++) {
      const id = this.pts.length;
      this.pts.push(hole[(h + j) % nh]);
      this.next[id] = id + 1;
      // The hole's edge from this vertex becomes an outer edge.
      const rec = this.holeFirst[k] + ((h + j) % nh);
      this.owner[rec] = OUTER;
      this.idOf[rec] = id;
      this.recOf[id] = rec;
    }
    const hCopy = this.pts.length;
    this.pts.push(hole[h].clone());
    this.next[hCopy] = hCopy + 1;
    const wCopy = this.pts.length;
    this.pts.push(this.pts[w].clone());
    this.next[wCopy] = after;
    // The cut edge w -> after now starts at the copy of w.
    const cut = this.recOf[w];
    this.recOf[wCopy] = cut;
    this.idOf[cut] = wCopy;
    this.next[w] = first;
    this.recOf[w] = this.addRecord(this.pts[w], this.pts[first], OUTER, w);
    this.recOf[hCopy] = this.addRecord(this.pts[hCopy], this.pts[wCopy], OUTER, hCopy);
    this.count += nh + 2;
  }
  toPoints(): Vec2[] {
    const out: Vec2[] = [];
    let id = 0;
    for (let k = 0; k < this.count; k++) {
      out.push(this.pts[id]);
      id = this.next[id];
    }
    return out;
  }
}

const OUTER = -1;
const REPLACED = -2;

/**
 * The typed arrays of a bridging ring, kept from one call to the next so
 * that joining the holes of many small outlines does not allocate and clear
 * them every time; only arrays up to the caps are kept, so a huge outline
 * does not leave its arrays behind.
 */
interface BridgeScratch {
  records: number;
  cells: number;
  ends: Float64Array;
  owner: Int32Array;
  idOf: Int32Array;
  stamp: Int32Array;
  next: Int32Array;
  recOf: Int32Array;
  cellHead: Int32Array;
  entry: Int32Array;
}
const SCRATCH_RECORDS = 1 << 16;
const SCRATCH_ENTRY_NUMBERS = 1 << 20;
let keptScratch: BridgeScratch | null = null;

function bridgeScratch(records: number, cells: number): BridgeScratch {
  const kept = keptScratch;
  if (kept && kept.records >= records && kept.cells >= cells) return kept;
  const sc: BridgeScratch = {
    records,
    cells,
    ends: new Float64Array(4 * records),
    owner: new Int32Array(records),
    idOf: new Int32Array(records),
    stamp: new Int32Array(records),
    next: new Int32Array(records),
    recOf: new Int32Array(records),
    cellHead: new Int32Array(cells),
    entry: kept && kept.entry.length >= 2 * (4 * records + 16) ? kept.entry : new Int32Array(2 * (4 * records + 16)),
  };
  if (records <= SCRATCH_RECORDS && cells <= SCRATCH_RECORDS && sc.entry.length <= SCRATCH_ENTRY_NUMBERS) keptScratch = sc;
  return sc;
}
function keepEntries(sc: BridgeScratch, entry: Int32Array): void {
  if (sc === keptScratch) {
    if (entry.length <= SCRATCH_ENTRY_NUMBERS) sc.entry = entry;
    else keptScratch = null;
  }
}

interface PendingHole {
  points: Vec2[];
  /** The top and left of the hole's box, as pointBounds gives them. */
  top: number;
  left: number;
  /** Number of the hole in the edge grid. */
  k: number;
}

/** One counter-clockwise ring with the holes joined in by bridge edges. */
export function ringWithHolesBridged(loop: LoopWithHoles): IndexedRing {
  const outerPoints = oriented(loop.outer.points, true);
  if (!loop.holes || loop.holes.length === 0) return new IndexedRing(outerPoints);
  const remaining: PendingHole[] = loop.holes
    .map((h) => {
      const points = oriented(h.points, false);
      const n = points.length;
      let top = 0, left = 0;
      if (n > 0) {
        top = points[0].y;
        left = points[0].x;
        for (let i = 1; i < n; i++) {
          const p = points[i];
          if (p.x < left) left = p.x;
          if (p.y > top) top = p.y;
        }
      }
      return { points, top, left, k: 0 };
    })
    .sort((p, q) => q.top - p.top || p.left - q.left);
  remaining.forEach((h, k) => (h.k = k));
  const bounds = pointBounds(outerPoints);
  const outer = new BridgeRing(
    outerPoints,
    remaining.map((h) => h.points),
    bounds,
  );
  const bridgeEnds: Vec2[] = [];
  const tol = ringPointTolerance(bounds.size().length());
  let progress = true;
  while (remaining.length > 0 && progress) {
    progress = false;
    for (let k = 0; k < remaining.length; k++) {
      if (bridgeOne(outer, bounds, remaining[k], bridgeEnds, tol)) {
        remaining.splice(k, 1);
        progress = true;
        break;
      }
    }
  }
  if (remaining.length > 0) console.warn('failed to remove all holes', remaining.map((r) => r.points));
  return new IndexedRing(outer.toPoints());
}

/** How many of the latest blocking edges are tried first on the next candidate. */
const RECENT_BLOCKERS = 8;

function bridgeOne(outer: BridgeRing, bounds: Box2, hole: PendingHole, bridgeEnds: Vec2[], tol: number): boolean {
  const op = outer.pts;
  const next = outer.next;
  const hp = hole.points;
  const nh = hp.length;
  const k = hole.k;
  const q = leftmostVertexIndex(hole);
  const qp = hp[q];
  // The outer edge crossed nearest to q by a horizontal segment going left.
  const far = new Vec2(bounds.lower.x - Math.max(1, bounds.size().x), qp.y);
  let v = 0;
  let bestX = -Infinity;
  const ids = outer.outerCandidates(qp, far);
  for (let i = 0; i < ids.length; i++) {
    const id = ids[i];
    const x = segmentIntersection(qp, far, op[id], op[next[id]]);
    if (!x) continue;
    // On a tie at a shared vertex the edge that comes first along the ring wins.
    if (x.x > bestX || (x.x === bestX && next[id] === v && v !== 0)) {
      bestX = x.x;
      v = id;
    }
  }
  const tol2 = tol * tol;
  // Candidates next to each other along the ring are mostly hidden by the
  // same edge, so the edges that blocked the latest candidates, latest
  // first, are tried before the grid is searched.
  const recent = recentBlockers;
  let recentCount = 0;
  const count = outer.count;
  for (let hi = 0; hi < nh; hi++) {
    const h = (q + hi) % nh;
    const hpnt = hp[h];
    if (nearBridgeEnd(bridgeEnds, hpnt, tol2)) continue;
    const hx = hpnt.x, hy = hpnt.y;
    let w = v;
    for (let oi = 0; oi < count; oi++, w = next[w]) {
      const wp = op[w];
      const wx = wp.x, wy = wp.y;
      let hidden = false;
      for (let r = 0; r < recentCount; r++) {
        const rec = recent[r];
        if (!outer.blocks(rec, k, wx, wy, hx, hy)) continue;
        for (let s = r; s > 0; s--) recent[s] = recent[s - 1];
        recent[0] = rec;
        hidden = true;
        break;
      }
      if (hidden) continue;
      const rec = outer.blocker(k, wx, wy, hx, hy);
      if (rec >= 0) {
        if (recentCount < RECENT_BLOCKERS) recentCount++;
        for (let s = recentCount - 1; s > 0; s--) recent[s] = recent[s - 1];
        recent[0] = rec;
        continue;
      }
      if (nearBridgeEnd(bridgeEnds, wp, tol2)) continue;
      bridgeEnds.push(wp, hpnt);
      outer.splice(w, hp, k, h);
      return true;
    }
  }
  return false;
}
const recentBlockers = new Int32Array(RECENT_BLOCKERS);

function nearBridgeEnd(bridgeEnds: readonly Vec2[], p: Vec2, tol2: number): boolean {
  for (let i = 0; i < bridgeEnds.length; i++) {
    const e = bridgeEnds[i];
    const dx = e.x - p.x;
    const dy = e.y - p.y;
    if (dx * dx + dy * dy <= tol2) return true;
  }
  return false;
}

/**
 * Joins holes given as plain point lists into the outer, carrying one
 * attribute per vertex along; null when a hole cannot be bridged.
 */
export function bridgeHoles<A>(
  outer: readonly Vec2Like[],
  holes: readonly (readonly Vec2Like[])[],
  outerAttrs?: readonly A[],
  holeAttrs?: readonly (readonly A[])[],
): { outer: Vec2[]; attrs: A[] } | null {
  if (outerAttrs && outerAttrs.length !== outer.length) throw new Error('Wrong number of vertices');
  if (holeAttrs && holeAttrs.length !== holes.length) throw new Error('Wrong number of hole vertices');
  if (holeAttrs) holes.forEach((h, i) => {
    if (holeAttrs[i].length !== h.length) throw new Error('Mismatch between hole points an vertices');
  });
  const withAttrs = (pts: readonly Vec2Like[], attrs: readonly A[] | undefined, ccw: boolean): { p: Vec2[]; a: A[] } => {
    let p = pts.map((q) => new Vec2(q.x, q.y));
    let a = attrs ? attrs.slice() : new Array<A>(pts.length);
    const area = polygonSignedArea(p);
    if (area !== 0 && area > 0 !== ccw) {
      p = p.reverse();
      a = a.reverse();
    }
    return { p, a };
  };
  const o = withAttrs(outer, outerAttrs, true);
  let ring = o.p;
  let attrs = o.a;
  const remaining = holes.map((h, i) => withAttrs(h, holeAttrs?.[i], false));
  while (remaining.length > 0) {
    let bridged = false;
    for (let k = 0; k < remaining.length && !bridged; k++) {
      const hole = remaining[k];
      const n = ring.length;
      const m = hole.p.length;
      for (let t = 0; t < n && !bridged; t++) {
        for (let u = 0; u < m && !bridged; u++) {
          if (!simpleBridgeClear(ring, t, hole.p, u, remaining, k)) continue;
          const p: Vec2[] = ring.slice(0, t + 1);
          const a: A[] = attrs.slice(0, t + 1);
          for (let j = 0; j < m; j++) {
            p.push(hole.p[(u + j) % m]);
            a.push(hole.a[(u + j) % m]);
          }
          p.push(hole.p[u].clone(), ring[t].clone());
          a.push(hole.a[u], attrs[t]);
          ring = p.concat(ring.slice(t + 1));
          attrs = a.concat(attrs.slice(t + 1));
          remaining.splice(k, 1);
          bridged = true;
        }
      }
    }
    if (!bridged) return null;
  }
  return { outer: ring, attrs };
}

function simpleBridgeClear(
  ring: Vec2[],
  t: number,
  hole: Vec2[],
  u: number,
  holes: { p: Vec2[] }[],
  holeIndex: number,
): boolean {
  const a = ring[t];
  const b = hole[u];
  const n = ring.length;
  for (let i = 0; i < n; i++) {
    if (i === t || i === (t - 1 + n) % n) continue;
    if (segmentsCross(a, b, ring[i], ring[(i + 1) % n])) return false;
  }
  for (let k = 0; k < holes.length; k++) {
    const h = holes[k].p;
    const m = h.length;
    for (let i = 0; i < m; i++) {
      if (k === holeIndex && (i === u || i === (u - 1 + m) % m)) continue;
      if (segmentsCross(a, b, h[i], h[(i + 1) % m])) return false;
    }
  }
  return true;
}
