// The 2D stage of shared-plane resolution, in a plane's own frame: faces
// become regions with traced outlines (pieces joined where their attributes
// agree), regions are tiled into triangles again, and the corners of new
// triangles take their attributes from the faces they replace.

import { arrangementBoolean, type ArrangementLoop } from '../geometry/arrangement';
import { orient2D, pointInLoopsEvenOdd, polygonSignedArea } from '../geometry/predicates';
import { PolygonPath, bridgeHoles, loopsWithHoles, triangulate } from '../geometry/triangulate';
import { Vec2, type Vec2Like } from '../geometry/vec2';
import { vec3Dot, vec3Normalize } from '../geometry/vec3';
import { rawVec3 } from '../mesh/trimesh';
import type { ClipCorner } from './clip';
import { ONE_DEGREE_COS } from './editable-mesh';
import { ExactPointTable } from './exact-points';
import { fromPlane2d, type PlaneFrame } from './repair';

/** A triangle in the plane's frame with the 3D corners (and attributes) it came from. */
export interface FlatTriangle {
  pts: [Vec2, Vec2, Vec2];
  corners: [ClipCorner, ClipCorner, ClipCorner];
  /** The triangle of the side's mesh it came from. */
  source: number;
}

export interface TracedRegion {
  loops: Vec2[][];
  /** Source triangles whose pieces make the region. */
  sources: number[];
}

export interface TraceResult {
  regions: TracedRegion[];
  /** Source triangles no region took (degenerate in the plane). */
  untaken: number[];
}

function cornerLerp(a: ClipCorner, b: ClipCorner, s: number): ClipCorner {
  const c: ClipCorner = {
    p: rawVec3(a.p.x + (b.p.x - a.p.x) * s, a.p.y + (b.p.y - a.p.y) * s, a.p.z + (b.p.z - a.p.z) * s),
    m: a.m,
  };
  if (a.n && b.n) c.n = vec3Normalize(rawVec3(a.n.x + (b.n.x - a.n.x) * s, a.n.y + (b.n.y - a.n.y) * s, a.n.z + (b.n.z - a.n.z) * s));
  else if (a.n || b.n) c.n = (a.n ?? b.n)!.clone();
  if (a.uv && b.uv) c.uv = new Vec2(a.uv.x + (b.uv.x - a.uv.x) * s, a.uv.y + (b.uv.y - a.uv.y) * s);
  else if (a.uv || b.uv) c.uv = (a.uv ?? b.uv)!.clone();
  return c;
}

/** Corners whose normals agree (both absent or within 1 degree) and whose uvs agree (both absent or within 1e-6). */
function compatibleCorners(a: ClipCorner, b: ClipCorner): boolean {
  if (!a.n !== !b.n) return false;
  if (a.n && b.n && vec3Dot(a.n, b.n) < ONE_DEGREE_COS) return false;
  if (!a.uv !== !b.uv) return false;
  return !a.uv || (Math.abs(a.uv.x - b.uv!.x) <= 1e-6 && Math.abs(a.uv.y - b.uv!.y) <= 1e-6);
}

/**
 * Integer cell pairs (i, j) -> lists of numbers, each list in the order its
 * numbers were added: open addressing over typed arrays, the lists chained
 * through one array, so that many small cells cost no maps.
 */
export class CellChains {
  // Per slot s: the cell's two numbers at keys[2s], keys[2s + 1], its first and
  // last entry + 1 at ends[2s], ends[2s + 1] (0: free slot); per entry e: its
  // number at chain[2e] and the next entry + 1 of its cell at chain[2e + 1].
  private keys = new Float64Array(32);
  private ends = new Int32Array(32);
  private mask = 15;
  private cells = 0;
  private chain = new Int32Array(32);
  private entries = 0;

  /** Empties the lists, with room for about the given number of entries (more grow the arrays). */
  reset(expected: number): this {
    let slots = 16;
    while (slots < 2 * expected) slots *= 2;
    if (this.ends.length < 2 * slots) {
      this.keys = new Float64Array(2 * slots);
      this.ends = new Int32Array(2 * slots);
    } else this.ends.fill(0, 0, 2 * slots);
    this.mask = slots - 1;
    if (this.chain.length < 2 * expected) this.chain = new Int32Array(2 * expected);
    this.cells = 0;
    this.entries = 0;
    return this;
  }

  private slotOf(i: number, j: number): number {
    let s = (Math.imul(i | 0, 73856093) ^ Math.imul(j | 0, 19349663)) & this.mask;
    for (;;) {
      if (this.ends[2 * s] === 0 || (this.keys[2 * s] === i && this.keys[2 * s + 1] === j)) return s;
      s = (s + 1) & this.mask;
    }
  }

  private growSlots(): void {
    const { keys, ends } = this;
    const old = this.mask + 1;
    const n = 2 * old;
    this.keys = new Float64Array(2 * n);
    this.ends = new Int32Array(2 * n);
    this.mask = n - 1;
    for (let s = 0; s < old; s++) {
      if (ends[2 * s] === 0) continue;
      const t = this.slotOf(keys[2 * s], keys[2 * s + 1]);
      this.keys[2 * t] = keys[2 * s];
      this.keys[2 * t + 1] = keys[2 * s + 1];
      this.ends[2 * t] = ends[2 * s];
      this.ends[2 * t + 1] = ends[2 * s + 1];
    }
  }

  push(i: number, j: number, value: number): void {
    if (2 * this.entries === this.chain.length) {
      const c = new Int32Array(2 * this.chain.length);
      c.set(this.chain);
      this.chain = c;
    }
    const e = this.entries++;
    this.chain[2 * e] = value;
    this.chain[2 * e + 1] = 0;
    let s = this.slotOf(i, j);
    if (this.ends[2 * s] === 0) {
      if (2 * (this.cells + 1) > this.mask + 1) {
        this.growSlots();
        s = this.slotOf(i, j);
      }
      this.cells++;
      this.keys[2 * s] = i;
      this.keys[2 * s + 1] = j;
      this.ends[2 * s] = e + 1;
    } else this.chain[2 * (this.ends[2 * s + 1] - 1) + 1] = e + 1;
    this.ends[2 * s + 1] = e + 1;
  }

  /** The first entry of cell (i, j) + 1, 0 when it is empty; walk on with nextOf and read with valueOf. */
  first(i: number, j: number): number {
    return this.ends[2 * this.slotOf(i, j)];
  }
  nextOf(entry: number): number {
    return this.chain[2 * (entry - 1) + 1];
  }
  valueOf(entry: number): number {
    return this.chain[2 * (entry - 1)];
  }
}

const pointCells = new CellChains();
const pointTable = new ExactPointTable();

/** Welded 2D points: each new point joins the nearest one within the tolerance. */
class PlanarPointSet {
  readonly xs: number[] = [];
  readonly ys: number[] = [];
  private readonly cells: CellChains;
  private readonly exact: ExactPointTable;
  /** For at most `capacity` points, in the scratch tables (one point set is in use at a time). */
  constructor(
    readonly tol: number,
    capacity: number,
  ) {
    this.cells = pointCells.reset(capacity);
    this.exact = pointTable.reset(capacity);
  }
  add(p: Vec2Like): number {
    // Points are kept more than the tolerance apart, so a point met exactly is the nearest.
    const known = this.exact.get(p.x, p.y, 0);
    if (known >= 0) return known;
    const t = this.tol;
    const ci = Math.floor(p.x / t);
    const cj = Math.floor(p.y / t);
    let best = -1;
    let bestD = Infinity;
    for (let i = -1; i <= 1; i++)
      for (let j = -1; j <= 1; j++)
        for (let e = this.cells.first(ci + i, cj + j); e !== 0; e = this.cells.nextOf(e)) {
          const k = this.cells.valueOf(e);
          const d = Math.hypot(this.xs[k] - p.x, this.ys[k] - p.y);
          if (d <= t && (d < bestD || (d === bestD && k < best))) {
            bestD = d;
            best = k;
          }
        }
    if (best >= 0) return best;
    const k = this.xs.length;
    this.xs.push(p.x);
    this.ys.push(p.y);
    this.cells.push(ci, cj, k);
    this.exact.add(p.x, p.y, 0, k);
    return k;
  }
  point(k: number): Vec2 {
    return new Vec2(this.xs[k], this.ys[k]);
  }
}

interface WeldedTriangle {
  v: [number, number, number];
  corners: [ClipCorner, ClipCorner, ClipCorner];
  source: number;
}

/** Up to this many points are scanned one by one rather than sorted first. */
const SCAN_LIMIT = 24;

/** Indices of the points with finite coordinates, by x and then by index. */
function finiteOrder(xs: readonly number[], ys: readonly number[]): number[] {
  const out: number[] = [];
  for (let k = 0; k < xs.length; k++) if (Number.isFinite(xs[k]) && Number.isFinite(ys[k])) out.push(k);
  return out.sort((p, q) => xs[p] - xs[q] || p - q);
}

/** The first index of the ascending list whose value is at least v. */
export function lowerBound(sorted: readonly number[], v: number): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (sorted[mid] < v) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** Drops points that lie on the line of their neighbours; keeps at least three, in loop order. */
export function simplifyLoop(points: readonly Vec2[], tol = 1e-7): Vec2[] {
  const n = points.length;
  if (n <= 3) return points.slice();
  const offLine = (a: Vec2Like, b: Vec2Like, p: Vec2Like) => {
    const l = Math.hypot(b.x - a.x, b.y - a.y);
    return l > 0 ? Math.abs(orient2D(a, b, p)) / l : Math.hypot(p.x - a.x, p.y - a.y);
  };
  let start = -1;
  for (let i = 0; i < n; i++) if (offLine(points[(i - 1 + n) % n], points[(i + 1) % n], points[i]) > tol) {
    start = i;
    break;
  }
  if (start < 0) return points.slice(0, 3);
  const ordered = [...points.slice(start), ...points.slice(0, start)];
  const kept = [ordered[0]];
  let since: Vec2[] = [];
  for (let i = 1; i < n; i++) {
    const p = ordered[i];
    const next = ordered[(i + 1) % n];
    const anchor = kept[kept.length - 1];
    const droppable = offLine(anchor, next, p) <= tol && since.every((q) => offLine(anchor, next, q) <= tol);
    if (droppable && kept.length + (n - i - 1) >= 3) since.push(p);
    else {
      kept.push(p);
      since = [];
    }
  }
  return kept.length >= 3 ? kept : ordered.slice(0, 3);
}

/**
 * Regions of one facing of one side: the triangles welded in 2D, split at
 * T-junctions, joined across edges where they are compatible, and each
 * group's boundary chained into loops. Null when a boundary cannot be closed.
 */
export function traceRegions(flat: readonly FlatTriangle[]): TraceResult | null {
  let lx = Infinity;
  let ly = Infinity;
  let hx = -Infinity;
  let hy = -Infinity;
  for (const f of flat)
    for (const p of f.pts) {
      lx = Math.min(lx, p.x);
      ly = Math.min(ly, p.y);
      hx = Math.max(hx, p.x);
      hy = Math.max(hy, p.y);
    }
  const diagonal = flat.length > 0 ? Math.hypot(hx - lx, hy - ly) : 0;
  const tol = diagonal > 0 ? Math.max(1e-9, 1e-6 * diagonal) : 1e-9;
  const points = new PlanarPointSet(tol, 3 * flat.length);
  let tris: WeldedTriangle[] = [];
  const taken = new Set<number>();
  const isCollinear = (v: number[]): boolean => {
    const [a, b, c] = v.map((k) => points.point(k));
    const cross = orient2D(a, b, c);
    const longest2 = Math.max(a.distanceSquared(b), b.distanceSquared(c), c.distanceSquared(a));
    return Math.abs(cross) < 1e-12 * longest2 || Math.abs(cross) < tol * Math.sqrt(longest2);
  };
  for (const f of flat) {
    const v = f.pts.map((p) => points.add(p)) as [number, number, number];
    if (v[0] === v[1] || v[1] === v[2] || v[2] === v[0] || isCollinear(v)) continue;
    tris.push({ v, corners: f.corners, source: f.source });
  }
  // T-junctions: a point on another triangle's edge splits that triangle there.
  // Points near an edge are looked up among the points sorted by x (a point
  // that is not finite never lies on an edge); few points are all scanned.
  const byX = points.xs.length > SCAN_LIMIT ? finiteOrder(points.xs, points.ys) : null;
  const sortedX = byX ? byX.map((k) => points.xs[k]) : null;
  for (let pass = 0; pass < 8; pass++) {
    let split = false;
    const next: WeldedTriangle[] = [];
    for (const t of tris) {
      let done = false;
      for (let e = 0; e < 3 && !done; e++) {
        const i = t.v[e];
        const j = t.v[(e + 1) % 3];
        const xs = points.xs;
        const ys = points.ys;
        const ax = xs[i];
        const ay = ys[i];
        const ex = xs[j] - ax;
        const ey = ys[j] - ay;
        const len = Math.hypot(ex, ey);
        if (len < tol) continue;
        const third = t.v[(e + 2) % 3];
        const lo = tol / len;
        const hi = 1 - tol / len;
        const l2 = len * len;
        // The nearest point along the edge (the lowest index among equals)
        // strictly inside it and within the tolerance of its line; such a
        // point lies within the edge's box grown by the tolerance (twice, for rounding).
        let bestK = -1;
        let bestS = 0;
        const reach = 2 * tol;
        const x0 = Math.min(ax, xs[j]) - reach;
        const x1 = Math.max(ax, xs[j]) + reach;
        const y0 = Math.min(ay, ys[j]) - reach;
        const y1 = Math.max(ay, ys[j]) + reach;
        const from = sortedX ? lowerBound(sortedX, x0) : 0;
        const to = sortedX ? sortedX.length : xs.length;
        for (let r = from; r < to && (!sortedX || sortedX[r] <= x1); r++) {
          const k = byX ? byX[r] : r;
          if (k === i || k === j || k === third) continue;
          if (ys[k] < y0 || ys[k] > y1) continue;
          const px = xs[k] - ax;
          const py = ys[k] - ay;
          const s = (px * ex + py * ey) / l2;
          if (!(s > lo && s < hi)) continue;
          if (Math.abs(ex * py - ey * px) / len > tol) continue;
          if (bestK < 0 || s < bestS || (s === bestS && k < bestK)) {
            bestK = k;
            bestS = s;
          }
        }
        if (bestK < 0) continue;
        const x = t.v[(e + 2) % 3];
        const ci = t.corners[e];
        const cj = t.corners[(e + 1) % 3];
        const cx = t.corners[(e + 2) % 3];
        const ck = cornerLerp(ci, cj, bestS);
        const first: WeldedTriangle = { v: [i, bestK, x], corners: [ci, ck, cx], source: t.source };
        const second: WeldedTriangle = { v: [bestK, j, x], corners: [ck, cj, cx], source: t.source };
        for (const piece of [first, second]) if (!isCollinear(piece.v)) next.push(piece);
        done = true;
        split = true;
      }
      if (!done) next.push(t);
    }
    tris = next;
    if (!split) break;
  }
  // Components of compatible neighbours.
  // Node indices are whole numbers below the widest one: the smaller times that width plus the larger names an edge.
  let width = 1;
  for (const t of tris) width = Math.max(width, t.v[0] + 1, t.v[1] + 1, t.v[2] + 1);
  const edgeKey = (i: number, j: number) => (i < j ? i * width + j : j * width + i);
  const byEdge = new Map<number, number[]>();
  tris.forEach((t, n) => {
    for (let e = 0; e < 3; e++) {
      const k = edgeKey(t.v[e], t.v[(e + 1) % 3]);
      const l = byEdge.get(k);
      if (l) l.push(n);
      else byEdge.set(k, [n]);
    }
  });
  const cornerAt = (t: WeldedTriangle, v: number) => t.corners[t.v.indexOf(v)];
  const compatible = (p: WeldedTriangle, q: WeldedTriangle, i: number, j: number): boolean =>
    p.corners[0].m === q.corners[0].m &&
    compatibleCorners(cornerAt(p, i), cornerAt(q, i)) &&
    compatibleCorners(cornerAt(p, j), cornerAt(q, j));
  const comp = new Int32Array(tris.length).fill(-1);
  let comps = 0;
  for (let s = 0; s < tris.length; s++) {
    if (comp[s] >= 0) continue;
    comp[s] = comps;
    const queue = [s];
    for (let h = 0; h < queue.length; h++) {
      const t = tris[queue[h]];
      for (let e = 0; e < 3; e++) {
        const i = t.v[e];
        const j = t.v[(e + 1) % 3];
        for (const o of byEdge.get(edgeKey(i, j))!) {
          if (comp[o] >= 0 || !compatible(t, tris[o], i, j)) continue;
          comp[o] = comps;
          queue.push(o);
        }
      }
    }
    comps++;
  }
  const regions: TracedRegion[] = [];
  // Each component's triangles in triangle order, gathered in one pass.
  const membersOf: { t: WeldedTriangle; n: number }[][] = [];
  for (let c = 0; c < comps; c++) membersOf.push([]);
  for (let n = 0; n < tris.length; n++) membersOf[comp[n]].push({ t: tris[n], n });
  for (let c = 0; c < comps; c++) {
    const members = membersOf[c];
    // Boundary: directed edges without a compatible neighbour of the same component running back.
    const out = new Map<number, number[]>();
    let edges = 0;
    for (const { t, n } of members)
      for (let e = 0; e < 3; e++) {
        const i = t.v[e];
        const j = t.v[(e + 1) % 3];
        // A triangle of the component running the edge back, j to i.
        let inner = false;
        for (const o of byEdge.get(edgeKey(i, j))!) {
          if (o === n || comp[o] !== c) continue;
          const v = tris[o].v;
          if ((v[0] === j && v[1] === i) || (v[1] === j && v[2] === i) || (v[2] === j && v[0] === i)) {
            inner = true;
            break;
          }
        }
        if (inner) continue;
        const l = out.get(i);
        if (l) l.push(j);
        else out.set(i, [j]);
        edges++;
      }
    const loops: Vec2[][] = [];
    // Directed edges walked, keyed as the smaller-index edge keys are but in their direction.
    const used = new Set<number>();
    while (used.size < edges) {
      let start = -1;
      let startNext = -1;
      for (const [i, list] of out) {
        const j = list.find((x) => !used.has(i * width + x));
        if (j !== undefined) {
          start = i;
          startNext = j;
          break;
        }
      }
      if (start < 0) break;
      const chain = [start];
      let prev = start;
      let cur = startNext;
      used.add(start * width + startNext);
      while (cur !== start) {
        chain.push(cur);
        const options = (out.get(cur) ?? []).filter((x) => !used.has(cur * width + x));
        if (options.length === 0) return null;
        const a = points.point(prev);
        const b = points.point(cur);
        let best = options[0];
        let bestTurn = Infinity;
        for (const o of options) {
          const q = points.point(o);
          const turn = Math.atan2(orient2D(a, b, q), (b.x - a.x) * (q.x - b.x) + (b.y - a.y) * (q.y - b.y));
          if (turn < bestTurn) {
            bestTurn = turn;
            best = o;
          }
        }
        used.add(cur * width + best);
        prev = cur;
        cur = best;
        if (chain.length > edges + 1) return null;
      }
      if (chain.length >= 3) loops.push(simplifyLoop(chain.map((k) => points.point(k))));
    }
    if (loops.length === 0) continue;
    const sources: number[] = [];
    const inRegion = new Set<number>();
    for (const { t } of members)
      if (!inRegion.has(t.source)) {
        inRegion.add(t.source);
        sources.push(t.source);
        taken.add(t.source);
      }
    regions.push({ loops, sources });
  }
  const untaken = [...new Set(flat.map((f) => f.source))].filter((s) => !taken.has(s));
  return { regions, untaken };
}

// ---- tiling ----

function loopsExtent(loops: readonly (readonly Vec2Like[])[]): { lx: number; ly: number; hx: number; hy: number; extent: number } {
  let lx = Infinity;
  let ly = Infinity;
  let hx = -Infinity;
  let hy = -Infinity;
  for (const l of loops)
    for (const p of l) {
      lx = Math.min(lx, p.x);
      ly = Math.min(ly, p.y);
      hx = Math.max(hx, p.x);
      hy = Math.max(hy, p.y);
    }
  return { lx, ly, hx, hy, extent: lx <= hx ? Math.hypot(hx - lx, hy - ly) : 0 };
}

/** Triangles of the outline, accepted only when their orientations and areas add up within 0.1 %. */
function checkedTriangulation(points: readonly Vec2[]): Vec2[][] | null {
  const idx = triangulate(points);
  if (!idx) return null;
  const area = polygonSignedArea(points);
  const sign = area >= 0 ? 1 : -1;
  let sum = 0;
  const out: Vec2[][] = [];
  for (let k = 0; k + 2 < idx.length; k += 3) {
    const t = [points[idx[k]], points[idx[k + 1]], points[idx[k + 2]]];
    const a = polygonSignedArea(t);
    if (sign * a < 0 && Math.abs(a) > 0.001 * Math.abs(area)) return null;
    sum += a;
    out.push(t);
  }
  if (Math.abs(sum - area) > 0.001 * Math.abs(area)) return null;
  return out;
}

/** The loops snapped, cleaned and split at repeated points. */
function cleanLoops(loops: readonly (readonly Vec2[])[]): Vec2[][] {
  const { extent } = loopsExtent(loops);
  const snap = 1e-6 * extent;
  const known: Vec2[] = [];
  const snapped = (p: Vec2): Vec2 => {
    for (const q of known) if (Math.hypot(p.x - q.x, p.y - q.y) <= snap) return q;
    known.push(p);
    return p;
  };
  const out: Vec2[][] = [];
  for (const loop of loops) {
    const pts: Vec2[] = [];
    for (const p of loop) {
      const q = snapped(p);
      if (pts.length === 0 || pts[pts.length - 1] !== q) pts.push(q);
    }
    while (pts.length > 1 && pts[0] === pts[pts.length - 1]) pts.pop();
    if (pts.length < 3) continue;
    // Split at repeated points.
    const stack: Vec2[] = [];
    const at = new Map<Vec2, number>();
    for (const p of pts) {
      const k = at.get(p);
      if (k !== undefined) {
        const piece = stack.splice(k);
        for (const x of piece) at.delete(x);
        if (piece.length >= 3) out.push(piece);
      }
      at.set(p, stack.length);
      stack.push(p);
    }
    if (stack.length >= 3) out.push(stack);
  }
  return out;
}

function perimeter(loops: readonly Vec2[][]): number {
  let s = 0;
  for (const l of loops) for (let i = 0; i < l.length; i++) s += l[i].distance(l[(i + 1) % l.length]);
  return s;
}

/** Triangles (2D, counter-clockwise or as found) that tile the region bounded by the loops; null when it cannot be tiled. */
export function tileRegion(loops: readonly (readonly Vec2[])[], depth = 0): Vec2[][] | null {
  const clean = cleanLoops(loops);
  if (clean.length === 0) return [];
  const { extent } = loopsExtent(clean);
  const groups = loopsWithHoles(new PolygonPath(clean, true));
  const result: Vec2[][] = [];
  for (const g of groups) {
    const outer = g.outer.points;
    const holes = (g.holes ?? []).map((h) => h.points);
    const group = [outer, ...holes];
    const bridged = holes.length > 0 ? bridgeHoles(outer, holes)?.outer ?? null : outer;
    const tris = bridged ? checkedTriangulation(bridged) : null;
    let ok = !!tris;
    const kept: Vec2[][] = [];
    if (tris) {
      let keptArea = 0;
      for (const t of tris) {
        const c = new Vec2((t[0].x + t[1].x + t[2].x) / 3, (t[0].y + t[1].y + t[2].y) / 3);
        if (!pointInLoopsEvenOdd(clean, c)) continue;
        kept.push(t);
        keptArea += Math.abs(polygonSignedArea(t));
      }
      const bridgedArea = Math.abs(polygonSignedArea(bridged!));
      if (Math.abs(keptArea - bridgedArea) > 4e-6 * perimeter(group) * extent) ok = false;
    }
    if (ok) {
      for (const t of kept) result.push(t);
      continue;
    }
    const cut = cutAndTile(group, depth);
    if (!cut) return null;
    for (const t of cut) result.push(t);
  }
  return result;
}

/** Cuts the loops at a horizontal line and tiles both halves. */
function cutAndTile(loops: readonly Vec2[][], depth: number): Vec2[][] | null {
  if (depth >= 6) return null;
  const { lx, ly, hx, hy } = loopsExtent(loops);
  let y = (ly + hy) / 2;
  if (loops.length > 1) {
    let largest = loops[1];
    for (const h of loops.slice(1)) if (Math.abs(polygonSignedArea(h)) > Math.abs(polygonSignedArea(largest))) largest = h;
    y = largest.reduce((s, p) => s + p.y, 0) / largest.length;
  }
  const margin = 0.001 * (hy - ly);
  y = Math.min(hy - margin, Math.max(ly + margin, y));
  const pad = Math.max(hx - lx, hy - ly) + 1;
  const below: ArrangementLoop = [new Vec2(lx - pad, ly - pad), new Vec2(hx + pad, ly - pad), new Vec2(hx + pad, y), new Vec2(lx - pad, y)];
  const above: ArrangementLoop = [new Vec2(lx - pad, y), new Vec2(hx + pad, y), new Vec2(hx + pad, hy + pad), new Vec2(lx - pad, hy + pad)];
  const parts = arrangementBoolean([loops.map((l) => l.slice()), [below], [above]], [(f) => f[0] && f[1], (f) => f[0] && f[2]]);
  if (!parts) return null;
  const out: Vec2[][] = [];
  for (const part of parts) {
    const tiles = tileRegion(part, depth + 1);
    if (!tiles) return null;
    for (const t of tiles) out.push(t);
  }
  return out;
}

// ---- attributes ----

/** Lists by grid cell, a map of columns of rows: cheaper to look up than a key made of both numbers. */
class CellLists<T> {
  private readonly columns = new Map<number, Map<number, T[]>>();
  get(i: number, j: number): T[] | undefined {
    return this.columns.get(i)?.get(j);
  }
  push(i: number, j: number, value: T): void {
    let column = this.columns.get(i);
    if (!column) this.columns.set(i, (column = new Map()));
    const list = column.get(j);
    if (list) list.push(value);
    else column.set(j, [value]);
  }
}

/** The attributes at any point of a plane region, sampled from the triangles it replaces. */
export class PlaneAttributeSampler {
  private readonly tris: FlatTriangle[];
  private readonly cornerCell: number;
  /** Every corner of every triangle (each corner object belongs to one triangle) with its 2D point and cell. */
  private readonly cornerList: ClipCorner[] = [];
  private readonly cornerX: number[] = [];
  private readonly cornerY: number[] = [];
  private readonly cellX: number[] = [];
  private readonly cellY: number[] = [];
  /** The corners with finite cells, by cell column and then in order; null when few enough to scan. */
  private readonly byColumn: number[] | null;
  private readonly gridCell: number;
  private readonly grid = new CellLists<number>();

  constructor(
    source: readonly FlatTriangle[],
    private readonly frame: PlaneFrame,
  ) {
    this.tris = source.filter((t) => Math.abs(orient2D(t.pts[0], t.pts[1], t.pts[2])) > 0);
    this.cornerCell = 1e-6 * Math.sqrt(8);
    for (const t of this.tris)
      for (let k = 0; k < 3; k++) {
        const q = t.pts[k];
        this.cornerList.push(t.corners[k]);
        this.cornerX.push(q.x);
        this.cornerY.push(q.y);
        this.cellX.push(Math.floor(q.x / this.cornerCell));
        this.cellY.push(Math.floor(q.y / this.cornerCell));
      }
    this.byColumn = this.cellX.length > SCAN_LIMIT ? finiteOrder(this.cellX, this.cellY) : null;
    this.gridCell = Math.max(2 / Math.sqrt(Math.max(1, this.tris.length)), this.cornerCell);
    this.tris.forEach((t, i) => {
      const lx = Math.min(t.pts[0].x, t.pts[1].x, t.pts[2].x);
      const hx = Math.max(t.pts[0].x, t.pts[1].x, t.pts[2].x);
      const ly = Math.min(t.pts[0].y, t.pts[1].y, t.pts[2].y);
      const hy = Math.max(t.pts[0].y, t.pts[1].y, t.pts[2].y);
      for (let x = Math.floor(lx / this.gridCell); x <= Math.floor(hx / this.gridCell); x++)
        for (let y = Math.floor(ly / this.gridCell); y <= Math.floor(hy / this.gridCell); y++) this.grid.push(x, y, i);
    });
  }

  /**
   * The corner met first when the 3 x 3 cells around p are searched column by
   * column, each cell in corner order, for one within a cell's size of p; -1 for none.
   */
  private cornerNear(p: Vec2): number {
    const size = this.cornerCell;
    const ci = Math.floor(p.x / size);
    const cj = Math.floor(p.y / size);
    const order = this.byColumn;
    const cx = this.cellX;
    let lo = 0;
    let hi = order ? order.length : cx.length;
    const to = hi;
    if (order)
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (cx[order[mid]] < ci - 1) lo = mid + 1;
        else hi = mid;
      }
    let best = -1;
    let bestRank = Infinity;
    for (let r = lo; r < to; r++) {
      const c = order ? order[r] : r;
      const di = cx[c] - ci;
      if (di > 1) {
        if (order) break;
        continue;
      }
      const dj = this.cellY[c] - cj;
      if (di < -1 || dj < -1 || dj > 1) continue;
      if (!(Math.hypot(this.cornerX[c] - p.x, this.cornerY[c] - p.y) <= size)) continue;
      const rank = 3 * (di + 1) + (dj + 1);
      if (rank < bestRank || (rank === bestRank && c < best)) {
        bestRank = rank;
        best = c;
      }
    }
    return best;
  }

  sample(p: Vec2): ClipCorner {
    const near = this.cornerNear(p);
    if (near >= 0) return this.cornerList[near];
    if (this.tris.length === 0) return { p: fromPlane2d(this.frame, p), m: 0 };
    const cell = this.grid.get(Math.floor(p.x / this.gridCell), Math.floor(p.y / this.gridCell));
    const candidates = cell && cell.length > 0 ? cell : this.tris.map((_, i) => i);
    let best = -1;
    let bestMin = -Infinity;
    let bestW: [number, number, number] = [1, 0, 0];
    for (const i of candidates) {
      const w = barycentric2(this.tris[i].pts, p);
      const m = Math.min(w[0], w[1], w[2]);
      if (m > bestMin) {
        bestMin = m;
        best = i;
        bestW = w;
      }
    }
    let q = p;
    if (bestMin < 0) {
      // Outside every candidate: the nearest point on their edges.
      let bestD = Infinity;
      for (const i of candidates) {
        const t = this.tris[i].pts;
        for (let k = 0; k < 3; k++) {
          const c = closestOnSegment(t[k], t[(k + 1) % 3], p);
          const d = c.distance(p);
          if (d < bestD) {
            bestD = d;
            best = i;
            q = c;
          }
        }
      }
      bestW = barycentric2(this.tris[best].pts, q);
    }
    return this.interpolate(this.tris[best], bestW);
  }

  private interpolate(t: FlatTriangle, w: [number, number, number]): ClipCorner {
    const [a, b, c] = t.corners;
    const p = rawVec3(
      w[0] * a.p.x + w[1] * b.p.x + w[2] * c.p.x,
      w[0] * a.p.y + w[1] * b.p.y + w[2] * c.p.y,
      w[0] * a.p.z + w[1] * b.p.z + w[2] * c.p.z,
    );
    const top = w[0] >= w[1] && w[0] >= w[2] ? a : w[1] >= w[2] ? b : c;
    const out: ClipCorner = { p, m: top.m };
    if (a.n && b.n && c.n)
      out.n = vec3Normalize(
        rawVec3(w[0] * a.n.x + w[1] * b.n.x + w[2] * c.n.x, w[0] * a.n.y + w[1] * b.n.y + w[2] * c.n.y, w[0] * a.n.z + w[1] * b.n.z + w[2] * c.n.z),
      );
    else if (top.n) out.n = top.n.clone();
    if (a.uv && b.uv && c.uv) out.uv = new Vec2(w[0] * a.uv.x + w[1] * b.uv.x + w[2] * c.uv.x, w[0] * a.uv.y + w[1] * b.uv.y + w[2] * c.uv.y);
    else if (top.uv) out.uv = top.uv.clone();
    return out;
  }
}

function barycentric2(t: readonly [Vec2, Vec2, Vec2], p: Vec2Like): [number, number, number] {
  const d = orient2D(t[0], t[1], t[2]);
  if (d === 0) return [1, 0, 0];
  const u = orient2D(p, t[1], t[2]) / d;
  const v = orient2D(t[0], p, t[2]) / d;
  return [u, v, 1 - u - v];
}

function closestOnSegment(a: Vec2, b: Vec2, p: Vec2Like): Vec2 {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const l2 = dx * dx + dy * dy;
  let s = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
  s = s < 0 ? 0 : s > 1 ? 1 : s;
  return new Vec2(a.x + dx * s, a.y + dy * s);
}
