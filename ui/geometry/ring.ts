// Simple rings with an edge grid, polygon sets of rings, outer/hole
// nesting and the joining of holes into their outer ring by bridge edges.

import { BitGrid } from './bit-grid';
import { Box2 } from './box';
import { ringPointTolerance, RING_ON_OUTLINE_FACTOR } from './tolerances';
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

/** A closed ring of points whose edges are entered in an n x n grid (n = floor(sqrt(count)) + 1). */
export class IndexedRing {
  readonly points: Vec2[];
  readonly bounds: Box2;
  readonly size: Vec2;
  readonly n: number;
  private readonly grid: BitGrid;

  constructor(points: readonly Vec2Like[]) {
    this.points = points.map((p) => (p instanceof Vec2 ? p : new Vec2(p.x, p.y)));
    this.bounds = new Box2().addPoints(this.points);
    this.size = this.bounds.size();
    const count = this.points.length;
    this.n = Math.floor(Math.sqrt(count)) + 1;
    this.grid = new BitGrid(this.n, count);
    for (let i = 0; i < count; i++) {
      const a = this.points[i];
      const b = this.points[(i + 1) % count];
      this.grid.add(i, this.column(a.x), this.column(b.x), this.row(a.y), this.row(b.y));
    }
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

function oriented(points: readonly Vec2[], ccw: boolean): Vec2[] {
  const a = polygonSignedArea(points);
  return (a > 0) === ccw || a === 0 ? points.slice() : points.slice().reverse();
}

/**
 * The outer ring while holes are joined in: a linked ring of vertex ids whose
 * edges (named by their start vertex) sit in one edge grid sized for the
 * final ring, so a bridge splices ids in instead of re-indexing everything.
 * Grid entries of an edge that changed stay behind; every candidate is tested
 * against the current geometry, so they only cost a test.
 */
class BridgeRing {
  readonly pts: Vec2[] = [];
  readonly next: number[] = [];
  count = 0;
  private readonly grid: BitGrid;
  private readonly bounds: Box2;
  private readonly size: Vec2;
  private readonly n: number;
  private readonly scratch: number[] = [];

  constructor(points: readonly Vec2[], capacity: number, bounds: Box2) {
    this.bounds = bounds;
    this.size = bounds.size();
    this.n = Math.floor(Math.sqrt(capacity)) + 1;
    this.grid = new BitGrid(this.n, capacity);
    for (let i = 0; i < points.length; i++) {
      this.pts.push(points[i]);
      this.next.push(i + 1 === points.length ? 0 : i + 1);
    }
    this.count = points.length;
    for (let i = 0; i < points.length; i++) this.enter(i);
  }
  private col(x: number): number {
    return cellOf(x, this.bounds.lower.x, this.size.x, this.n);
  }
  private row(y: number): number {
    return cellOf(y, this.bounds.lower.y, this.size.y, this.n);
  }
  private enter(id: number): void {
    const a = this.pts[id];
    const b = this.pts[this.next[id]];
    this.grid.add(id, this.col(a.x), this.col(b.x), this.row(a.y), this.row(b.y));
  }
  candidates(a: Vec2Like, b: Vec2Like): number[] {
    const list = this.scratch;
    list.length = 0;
    return this.grid.query(this.col(a.x), this.col(b.x), this.row(a.y), this.row(b.y), null, list);
  }
  /** Some edge crosses a-b, ignoring edges with an end exactly at skip. */
  crossed(a: Vec2Like, b: Vec2Like, skip: Vec2Like): boolean {
    for (const id of this.candidates(a, b)) {
      const ea = this.pts[id];
      const eb = this.pts[this.next[id]];
      if ((ea.x === skip.x && ea.y === skip.y) || (eb.x === skip.x && eb.y === skip.y)) continue;
      if (segmentsCross(a, b, ea, eb)) return true;
    }
    return false;
  }
  /** Splices after w: h, the rest of the hole in order, h again and w again. */
  splice(w: number, hole: readonly Vec2[], h: number): void {
    const after = this.next[w];
    const ids: number[] = [];
    const add = (p: Vec2): void => {
      ids.push(this.pts.length);
      this.pts.push(p);
      this.next.push(-1);
    };
    for (let k = 0; k < hole.length; k++) add(hole[(h + k) % hole.length]);
    add(hole[h].clone());
    add(this.pts[w].clone());
    this.next[w] = ids[0];
    for (let k = 0; k + 1 < ids.length; k++) this.next[ids[k]] = ids[k + 1];
    this.next[ids[ids.length - 1]] = after;
    this.count += ids.length;
    this.enter(w);
    for (const id of ids) this.enter(id);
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

/** One counter-clockwise ring with the holes joined in by bridge edges. */
export function ringWithHolesBridged(loop: LoopWithHoles): IndexedRing {
  const outerPoints = oriented(loop.outer.points, true);
  if (!loop.holes || loop.holes.length === 0) return new IndexedRing(outerPoints);
  const remaining = loop.holes
    .map((h) => new IndexedRing(oriented(h.points, false)))
    .sort((p, q) => q.bounds.higher.y - p.bounds.higher.y || p.bounds.lower.x - q.bounds.lower.x);
  const capacity = outerPoints.length + remaining.reduce((s, h) => s + h.count + 2, 0);
  const bounds = new Box2().addPoints(outerPoints);
  const outer = new BridgeRing(outerPoints, capacity, bounds);
  const bridgeEnds: Vec2[] = [];
  const tol = ringPointTolerance(bounds.size().length());
  let progress = true;
  while (remaining.length > 0 && progress) {
    progress = false;
    for (let k = 0; k < remaining.length; k++) {
      if (bridgeOne(outer, bounds, remaining[k], remaining, bridgeEnds, tol)) {
        remaining.splice(k, 1);
        progress = true;
        break;
      }
    }
  }
  if (remaining.length > 0) console.warn('failed to remove all holes', remaining.map((r) => r.points));
  return new IndexedRing(outer.toPoints());
}

function bridgeOne(outer: BridgeRing, bounds: Box2, hole: IndexedRing, holes: IndexedRing[], bridgeEnds: Vec2[], tol: number): boolean {
  const op = outer.pts;
  const hp = hole.points;
  const nh = hp.length;
  const q = leftmostVertexIndex(hole);
  const qp = hp[q];
  // The outer edge crossed nearest to q by a horizontal segment going left.
  const far = new Vec2(bounds.lower.x - Math.max(1, bounds.size().x), qp.y);
  let v = 0;
  let bestX = -Infinity;
  for (const id of outer.candidates(far, qp).slice()) {
    const x = segmentIntersection(qp, far, op[id], op[outer.next[id]]);
    if (!x) continue;
    // On a tie at a shared vertex the edge that comes first along the ring wins.
    if (x.x > bestX || (x.x === bestX && outer.next[id] === v && v !== 0)) {
      bestX = x.x;
      v = id;
    }
  }
  const tol2 = tol * tol;
  const usedNear = (p: Vec2): boolean => {
    for (const e of bridgeEnds) {
      const dx = e.x - p.x;
      const dy = e.y - p.y;
      if (dx * dx + dy * dy <= tol2) return true;
    }
    return false;
  };
  const count = outer.count;
  for (let hi = 0; hi < nh; hi++) {
    const h = (q + hi) % nh;
    const hpnt = hp[h];
    if (usedNear(hpnt)) continue;
    let w = v;
    for (let oi = 0; oi < count; oi++, w = outer.next[w]) {
      const wp = op[w];
      if (usedNear(wp)) continue;
      if (!bridgeIsClear(outer, hole, holes, wp, hpnt)) continue;
      bridgeEnds.push(wp, hpnt);
      outer.splice(w, hp, h);
      return true;
    }
  }
  return false;
}

function samePoint(p: Vec2Like, q: Vec2Like): boolean {
  return p.x === q.x && p.y === q.y;
}

function bridgeIsClear(outer: BridgeRing, hole: IndexedRing, holes: IndexedRing[], w: Vec2, h: Vec2): boolean {
  // Cheap rejections first: the hole itself and the other holes near the segment.
  if (hole.firstCrossing(w, h, h) >= 0) return false;
  const x0 = Math.min(w.x, h.x), x1 = Math.max(w.x, h.x), y0 = Math.min(w.y, h.y), y1 = Math.max(w.y, h.y);
  for (const other of holes) {
    if (other === hole) continue;
    const b = other.bounds;
    if (b.lower.x > x1 || b.higher.x < x0 || b.lower.y > y1 || b.higher.y < y0) continue;
    if (other.firstCrossing(w, h) >= 0) return false;
  }
  return !outer.crossed(w, h, w);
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
