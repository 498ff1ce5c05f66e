// Ear-clipping triangulation of simple outlines (holes already bridged in),
// with a clean-up of merged points and spikes, and the optional re-insertion
// of outline vertices that the ear clipping skipped.

import { BitGrid } from './bit-grid';
import { BitSet } from './bitset';
import { Box2 } from './box';
import { DIRECTION_EPS, relativeTolerance, tightTolerance, mergeDistance, PARALLEL_EPS } from './tolerances';
import type { Vec2Like } from './vec2';

export {
  IndexedRing,
  PolygonPath,
  bridgeHoles,
  cleanRing,
  findRingCrossing,
  findRingCrossingAwayFrom,
  isRingInside,
  leftmostVertexIndex,
  loopsWithHoles,
  ringCrossings,
  ringEdge,
  ringEdgeCandidates,
  ringWithHolesBridged,
  type LoopWithHoles,
} from './ring';
import { pointBounds } from './ring';

/** Point grid for the ear test and coincident points of large outlines. */
export class GridIndex {
  readonly lower: { x: number; y: number };
  readonly size: { x: number; y: number };
  readonly n: number;
  private readonly pointCount: number;
  private grid: BitGrid | null = null;
  /** Cells of points added but not yet entered in the bit sets; later adds of the same index go to `again`. */
  private readonly pendingCol: Int32Array;
  private readonly pendingRow: Int32Array;
  private again: number[] = [];

  constructor(bounds: Box2, pointCount: number) {
    this.lower = { x: bounds.lower.x, y: bounds.lower.y };
    const s = bounds.size();
    this.size = { x: s.x, y: s.y };
    this.n = Math.floor(Math.sqrt(pointCount)) + 1;
    this.pointCount = pointCount;
    this.pendingCol = new Int32Array(pointCount).fill(-1);
    this.pendingRow = new Int32Array(pointCount);
  }
  column(x: number): number {
    const c = Math.floor((this.n * (x - this.lower.x)) / this.size.x);
    return c < 0 ? 0 : c >= this.n ? this.n - 1 : c;
  }
  row(y: number): number {
    const r = Math.floor((this.n * (y - this.lower.y)) / this.size.y);
    return r < 0 ? 0 : r >= this.n ? this.n - 1 : r;
  }
  add(index: number, p: Vec2Like): void {
    // The bit sets are filled at the first query: ear clipping keeps its own
    // index and may never ask.
    if (this.pendingCol[index] < 0) {
      this.pendingCol[index] = this.column(p.x);
      this.pendingRow[index] = this.row(p.y);
    } else {
      this.again.push(index, this.column(p.x), this.row(p.y));
    }
  }
  /** Indices entered in the rows and columns of the box and set in the mask; may hold stale entries of moved points. */
  query(box: { lower: Vec2Like; higher: Vec2Like }, mask: BitSet | null, out: number[] = []): number[] {
    const c0 = this.column(box.lower.x), c1 = this.column(box.higher.x), r0 = this.row(box.lower.y), r1 = this.row(box.higher.y);
    const grid = (this.grid ??= new BitGrid(this.n, this.pointCount));
    const col = this.pendingCol, row = this.pendingRow;
    for (let i = 0; i < this.pointCount; i++) {
      if (col[i] < 0) continue;
      grid.add(i, col[i], col[i], row[i], row[i]);
      col[i] = -2;
    }
    const again = this.again;
    for (let k = 0; k < again.length; k += 3) grid.add(again[k], again[k + 1], again[k + 1], again[k + 2], again[k + 2]);
    again.length = 0;
    return grid.query(c0, c1, r0, r1, mask ? mask.data : null, out);
  }
}

/** Triangle index list of an outline, or null on failure. */
export function triangulate(points: readonly Vec2Like[], repair = false): number[] | null {
  if (points.length < 3) return null;
  let indices: number[] | null;
  if (points.length < 100) {
    indices = triangulatePolygon(points);
  } else {
    const bounds = pointBounds(points);
    const size = bounds.size();
    if (size.x === 0 || size.y === 0) return null;
    const grid = new GridIndex(bounds, points.length);
    for (let i = 0; i < points.length; i++) grid.add(i, points[i]);
    indices = triangulatePolygon(points, grid);
  }
  if (repair && indices && indices.length > 0) repairTJunctions(points, indices);
  return indices;
}

const COS_MIN_TURN_SQUARED = Math.cos((0.1 * Math.PI) / 180) ** 2;

/** Largest cell number per axis of the vertex hash grid. */
const MAX_CELL = 2 ** 20;
/** Cells of the coarse vertex grid per fine cell and axis. */
const COARSE = 16;

/**
 * Vertices in square cells hashed into buckets, each bucket a doubly linked
 * list; a bucket may hold vertices of several cells, so callers test positions.
 */
class CellHash {
  readonly mask: number;
  readonly head: Int32Array;
  readonly next: Int32Array;
  private readonly prev: Int32Array;

  constructor(
    count: number,
    private readonly x0: number,
    private readonly y0: number,
    readonly size: number,
  ) {
    let buckets = 1;
    while (buckets < 2 * count) buckets *= 2;
    this.mask = buckets - 1;
    this.head = new Int32Array(buckets).fill(-1);
    this.prev = new Int32Array(count);
    this.next = new Int32Array(count);
  }
  cellX(x: number): number {
    return Math.floor((x - this.x0) / this.size);
  }
  cellY(y: number): number {
    return Math.floor((y - this.y0) / this.size);
  }
  bucket(cx: number, cy: number): number {
    return (Math.imul(cx, 0x9e3779b1) ^ Math.imul(cy, 0x85ebca77)) & this.mask;
  }
  link(i: number, x: number, y: number): void {
    const b = this.bucket(this.cellX(x), this.cellY(y));
    const h = this.head[b];
    this.prev[i] = -1;
    this.next[i] = h;
    if (h >= 0) this.prev[h] = i;
    this.head[b] = i;
  }
  /** Takes vertex i, entered at (x, y), out of its bucket. */
  unlink(i: number, x: number, y: number): void {
    const p = this.prev[i];
    const q = this.next[i];
    if (p >= 0) this.next[p] = q;
    else this.head[this.bucket(this.cellX(x), this.cellY(y))] = q;
    if (q >= 0) this.prev[q] = p;
  }
}

/** Ear clipping; null (after a warning) when no pass makes progress. */
export function triangulatePolygon(points: readonly Vec2Like[], grid?: GridIndex): number[] | null {
  const N = points.length;
  if (N < 3) return [];
  // At most N - 2 triangles.
  const tris = new Int32Array(3 * (N - 2));
  let emitted = 0;
  const emit = (a: number, b: number, c: number): void => {
    tris[emitted++] = a;
    tris[emitted++] = b;
    tris[emitted++] = c;
  };
  const xs = new Float64Array(N);
  const ys = new Float64Array(N);
  let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
  for (let i = 0; i < N; i++) {
    const x = points[i].x;
    const y = points[i].y;
    xs[i] = x;
    ys[i] = y;
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    if (y < minY) minY = y;
    if (y > maxY) maxY = y;
  }
  const diag = Math.hypot(maxX - minX, maxY - minY);
  const tol = relativeTolerance(diag);
  const m = mergeDistance(diag);
  const ct = tightTolerance(Math.max(Math.hypot(minX, minY), Math.hypot(maxX, maxY)));
  // The signed area of the outline, summed as polygonSignedArea does it.
  let area2 = 0;
  for (let i = 0, j = N - 1; i < N; j = i++) area2 += xs[j] * ys[i] - xs[i] * ys[j];
  const ccw = area2 / 2 > 0;

  const prev = new Int32Array(N);
  const next = new Int32Array(N);
  for (let i = 0; i < N; i++) {
    prev[i] = i === 0 ? N - 1 : i - 1;
    next[i] = i === N - 1 ? 0 : i + 1;
  }
  const alive = new BitSet(N);
  for (let i = 0; i < N; i++) alive.set(i);
  const aliveWords = alive.data;
  const isAlive = (i: number): boolean => (aliveWords[i >>> 5] & (1 << (i & 31))) !== 0;
  let aliveCount = N;
  let head = 0;

  // Large outlines keep their living vertices in a hashed grid of cells
  // about two typical edges wide, so that the box of an ear touches a few
  // cells holding a few vertices each. Each bucket is a doubly linked list.
  // A coarse grid answers the boxes that span many fine cells.
  const hashed = grid !== undefined;
  let fine: CellHash | null = null;
  let coarse: CellHash | null = null;
  if (hashed) {
    // A typical edge length: the median of a sample of edges (long bridge
    // edges would distort a mean).
    const sample: number[] = [];
    const stride = Math.max(1, Math.floor(N / 255));
    for (let i = 0; i < N; i += stride) {
      const j = i + 1 === N ? 0 : i + 1;
      const d = Math.hypot(xs[j] - xs[i], ys[j] - ys[i]);
      if (d > 0) sample.push(d);
    }
    sample.sort((a, b) => a - b);
    const span = Math.max(maxX - minX, maxY - minY);
    let cellSize = Math.max(sample.length > 0 ? 2 * sample[sample.length >> 1] : 0, span / MAX_CELL, span / Math.sqrt(N));
    if (!(cellSize > 0)) cellSize = 1;
    fine = new CellHash(N, minX, minY, cellSize);
    coarse = new CellHash(N, minX, minY, COARSE * cellSize);
    for (let i = N - 1; i >= 0; i--) {
      fine.link(i, xs[i], ys[i]);
      coarse.link(i, xs[i], ys[i]);
    }
  }

  // Per strict pass: vertices whose remembered failure may no longer hold
  // (never tested, a neighbour changed, a point moved, or the vertex that
  // blocked them is gone). A strict pass visits only these, in ring order.
  const dirty = [new Uint32Array(aliveWords.length), new Uint32Array(aliveWords.length)];
  dirty[0].set(aliveWords);
  dirty[1].set(aliveWords);
  // Per strict pass, the vertices whose failure a vertex caused: a list per
  // blocking vertex, linked through one entry pool.
  const blockedHead = [new Int32Array(N).fill(-1), new Int32Array(N).fill(-1)];
  let blockedL = new Int32Array(64);
  let blockedNext = new Int32Array(64);
  let blockedCount = 0;
  const addBlocked = (k: number, V: number, L: number): void => {
    if (blockedCount === blockedL.length) {
      const l = new Int32Array(2 * blockedCount);
      l.set(blockedL);
      blockedL = l;
      const n = new Int32Array(2 * blockedCount);
      n.set(blockedNext);
      blockedNext = n;
    }
    blockedL[blockedCount] = L;
    blockedNext[blockedCount] = blockedHead[k][V];
    blockedHead[k][V] = blockedCount++;
  };
  const markDirty = (i: number): void => {
    const w = i >>> 5;
    const bit = 1 << (i & 31);
    dirty[0][w] |= bit;
    dirty[1][w] |= bit;
  };
  let stack = new Int32Array(64);
  let top = 0;
  const push = (v: number): void => {
    if (top === stack.length) {
      const grown = new Int32Array(2 * top);
      grown.set(stack);
      stack = grown;
    }
    stack[top++] = v;
  };

  const remove = (i: number): void => {
    const p = prev[i];
    const q = next[i];
    next[p] = q;
    prev[q] = p;
    aliveWords[i >>> 5] &= ~(1 << (i & 31));
    aliveCount--;
    if (hashed) {
      fine!.unlink(i, xs[i], ys[i]);
      coarse!.unlink(i, xs[i], ys[i]);
    }
    if (head === i) head = q;
    markDirty(p);
    markDirty(q);
    for (let k = 0; k < 2; k++) {
      const bits = dirty[k];
      for (let e = blockedHead[k][i]; e >= 0; e = blockedNext[e]) {
        const v = blockedL[e];
        bits[v >>> 5] |= 1 << (v & 31);
      }
      blockedHead[k][i] = -1;
    }
  };
  const dist = (i: number, j: number): number => Math.hypot(xs[i] - xs[j], ys[i] - ys[j]);

  /** Alive vertices whose position lies in the box, walking the ring (small outlines). */
  const inBox = (x0: number, y0: number, x1: number, y1: number, out: number[]): number[] => {
    out.length = 0;
    let i = head;
    for (let s = 0; s < aliveCount; s++) {
      if (xs[i] >= x0 && xs[i] <= x1 && ys[i] >= y0 && ys[i] <= y1) out.push(i);
      i = next[i];
    }
    return out;
  };

  // Squared distances this far above m^2 are farther than m however they round.
  const clearlyApart = m * m * (1 + 1e-9);
  const isSpike = (F: number, H: number, Nn: number): boolean => {
    const dx = xs[Nn] - xs[H];
    const dy = ys[Nn] - ys[H];
    const d2 = dx * dx + dy * dy;
    if (!(d2 > clearlyApart) && dist(H, Nn) <= m) return true;
    const t = ((xs[F] - xs[H]) * dx + (ys[F] - ys[H]) * dy) / d2;
    if (t >= 0 && t <= 1) return false;
    const o = Math.abs((xs[F] - xs[H]) * (ys[Nn] - ys[H]) - (ys[F] - ys[H]) * (xs[Nn] - xs[H]));
    // Decided on squares unless the two sides are too close to call that way.
    const ax = xs[F] - xs[H], ay = ys[F] - ys[H], bx = xs[Nn] - xs[F], by = ys[Nn] - ys[F];
    const limit = tol * tol * Math.min(ax * ax + ay * ay, bx * bx + by * by, d2);
    const o2 = o * o;
    if (limit > 1e-290 && limit < 1e290) {
      if (o2 > limit * (1 + 1e-9)) return false;
      if (o2 < limit * (1 - 1e-9)) return true;
    }
    return o <= tol * Math.min(dist(H, F), dist(F, Nn), dist(H, Nn));
  };

  /** Alive vertices exactly at F's position, ascending. */
  const coincident: number[] = [];
  const atPositionOf = (F: number): number[] => {
    const fx = xs[F];
    const fy = ys[F];
    if (!hashed) {
      inBox(fx, fy, fx, fy, coincident);
      return coincident;
    }
    coincident.length = 0;
    const g = fine!;
    for (let v = g.head[g.bucket(g.cellX(fx), g.cellY(fy))]; v >= 0; v = g.next[v]) if (xs[v] === fx && ys[v] === fy) coincident.push(v);
    if (coincident.length > 1) coincident.sort((a, b) => a - b);
    return coincident;
  };

  const cleanUp = (v: number): boolean => {
    let removed = false;
    top = 0;
    push(v);
    while (top > 0 && aliveCount >= 3) {
      const F = stack[--top];
      if (!isAlive(F)) continue;
      const H = prev[F];
      const Nn = next[F];
      const fx0 = xs[F] - xs[H];
      const fy0 = ys[F] - ys[H];
      if (fx0 * fx0 + fy0 * fy0 <= m * m) {
        if (xs[F] !== xs[H] || ys[F] !== ys[H]) {
          for (const X of atPositionOf(F)) {
            epoch++;
            dirty[0].set(aliveWords);
            dirty[1].set(aliveWords);
            if (hashed) {
              fine!.unlink(X, xs[X], ys[X]);
              coarse!.unlink(X, xs[X], ys[X]);
            }
            xs[X] = xs[H];
            ys[X] = ys[H];
            if (hashed) {
              fine!.link(X, xs[X], ys[X]);
              coarse!.link(X, xs[X], ys[X]);
            }
            if (grid) grid.add(X, { x: xs[X], y: ys[X] });
            if (prev[X] !== F) push(prev[X]);
            if (next[X] !== F) push(next[X]);
          }
        }
        remove(F);
      } else if (isSpike(F, H, Nn)) {
        remove(F);
      } else {
        continue;
      }
      removed = true;
      push(H);
      push(Nn);
    }
    return removed;
  };

  const orient = (a: number, b: number, c: number): number => (xs[b] - xs[a]) * (ys[c] - ys[a]) - (ys[b] - ys[a]) * (xs[c] - xs[a]);

  // Signed distance of vertex v from the line a->b, positive to the left.
  const sideDistance = (a: number, b: number, v: number): number => {
    const len = dist(a, b);
    if (len === 0) return dist(a, v);
    return orient(a, b, v) / len;
  };

  // Signed distance of vertex v from the line of edge e (0: a-b, 1: b-c, 2: c-a).
  const edgeDistance = (a: number, b: number, c: number, e: number, v: number): number =>
    e === 0 ? sideDistance(a, b, v) : e === 1 ? sideDistance(b, c, v) : sideDistance(c, a, v);

  const relaxedBlocks = (a: number, b: number, c: number, V: number): boolean => {
    const d0 = sideDistance(a, b, V);
    const d1 = sideDistance(b, c, V);
    const d2 = sideDistance(c, a, V);
    if (d0 < -tol || d1 < -tol || d2 < -tol) return false;
    const t0 = Math.abs(d0) <= ct, t1 = Math.abs(d1) <= ct, t2 = Math.abs(d2) <= ct;
    if (t0 || t1 || t2) {
      // V touches those edges: it blocks only when a ring neighbour of V lies
      // well inside every edge it touches.
      for (let k = 0; k < 2; k++) {
        const nb = k === 0 ? prev[V] : next[V];
        if ((!t0 || edgeDistance(a, b, c, 0, nb) > tol) && (!t1 || edgeDistance(a, b, c, 1, nb) > tol) && (!t2 || edgeDistance(a, b, c, 2, nb) > tol))
          return true;
      }
      return false;
    }
    return d0 > ct && d1 > ct && d2 > ct;
  };

  // The ear being tested, for the candidate tests below.
  let eP = 0, eL = 0, eM = 0, eB = 0, eC = 0;
  let ex0 = 0, ey0 = 0, ex1 = 0, ey1 = 0;
  let px = 0, py = 0, lx = 0, ly = 0, mx = 0, my = 0, sgn = 0, g1 = 0, g2 = 0, g3 = 0;
  /** Candidate V blocks the current ear. */
  const blocks = (V: number, relaxed: boolean): boolean => {
    if (V === eP || V === eL || V === eM) return false;
    const vx = xs[V], vy = ys[V];
    if (vx < ex0 || vx > ex1 || vy < ey0 || vy > ey1) return false;
    if (relaxed) return relaxedBlocks(eP, eB, eC, V);
    if (g1 > 0) {
      // Worked out at the first candidate inside the box: most ears have none.
      g1 = -tol * Math.hypot(lx - px, ly - py);
      g2 = -tol * Math.hypot(mx - lx, my - ly);
      g3 = -tol * Math.hypot(px - mx, py - my);
    }
    if (sgn * ((lx - px) * (vy - py) - (ly - py) * (vx - px)) < g1) return false;
    if (sgn * ((mx - lx) * (vy - ly) - (my - ly) * (vx - lx)) < g2) return false;
    if (sgn * ((px - mx) * (vy - my) - (py - my) * (vx - mx)) < g3) return false;
    return true;
  };
  /** A vertex that blocks the current ear, or -1. */
  const findBlocker = (relaxed: boolean): number => {
    if (hashed) {
      // The fine grid unless the box spans so many fine cells that walking
      // the coarse cells' vertices is cheaper (a coarse cell holds about a
      // run of outline through it; most fine cells of a wide box are empty).
      let g = fine!;
      let c0 = g.cellX(ex0), c1 = g.cellX(ex1), r0 = g.cellY(ey0), r1 = g.cellY(ey1);
      const cells = (c1 - c0 + 1) * (r1 - r0 + 1);
      let walk = true;
      if (cells > 64) {
        const h = coarse!;
        const d0 = h.cellX(ex0), d1 = h.cellX(ex1), s0 = h.cellY(ey0), s1 = h.cellY(ey1);
        const coarseCells = (d1 - d0 + 1) * (s1 - s0 + 1);
        if (cells > 48 * coarseCells || cells > 4 * aliveCount) {
          g = h;
          c0 = d0;
          c1 = d1;
          r0 = s0;
          r1 = s1;
          walk = coarseCells <= aliveCount >> 2;
        }
      }
      if (walk) {
        const bh = g.head, nb = g.next, mask = g.mask;
        for (let r = r0; r <= r1; r++) {
          const ry = Math.imul(r, 0x85ebca77);
          for (let c = c0; c <= c1; c++) {
            for (let V = bh[(Math.imul(c, 0x9e3779b1) ^ ry) & mask]; V >= 0; V = nb[V]) if (blocks(V, relaxed)) return V;
          }
        }
        return -1;
      }
    }
    // Small outlines, and boxes of many cells: the ring itself.
    let V = head;
    for (let k = 0; k < aliveCount; k++, V = next[V]) if (blocks(V, relaxed)) return V;
    return -1;
  };

  const earBlocked = (P: number, L: number, M: number, relaxed: boolean): boolean => {
    ex0 = Math.min(xs[P], xs[L], xs[M]) - tol;
    ey0 = Math.min(ys[P], ys[L], ys[M]) - tol;
    ex1 = Math.max(xs[P], xs[L], xs[M]) + tol;
    ey1 = Math.max(ys[P], ys[L], ys[M]) + tol;
    eP = P;
    eL = L;
    eM = M;
    if (relaxed) {
      const o = orient(P, L, M);
      if (o === 0) return false;
      eB = o > 0 ? L : M;
      eC = o > 0 ? M : L;
      return findBlocker(true) >= 0;
    }
    // The tolerant point-in-triangle test with its edge thresholds worked out once per ear.
    px = xs[P];
    py = ys[P];
    lx = xs[L];
    ly = ys[L];
    mx = xs[M];
    my = ys[M];
    const o = (lx - px) * (my - py) - (ly - py) * (mx - px);
    if (o === 0) return false;
    sgn = o > 0 ? 1 : -1;
    g1 = 1;
    blocker = findBlocker(false);
    return blocker >= 0;
  };

  // A strict ear test that failed stays failed while the ear's corners and the
  // vertex that blocked it are unchanged, so failed tests are remembered: the
  // strict passes then walk a ring that needs the relaxed pass cheaply.
  let blocker = -1;
  let epoch = 0;
  const failP = [new Int32Array(N).fill(-1), new Int32Array(N).fill(-1)];
  const failM = [new Int32Array(N), new Int32Array(N)];
  const failV = [new Int32Array(N), new Int32Array(N)];
  const failEpoch = [new Int32Array(N), new Int32Array(N)];
  const convexAt = (P: number, L: number, M: number): boolean => {
    const o = orient(P, M, L);
    return ccw ? o < PARALLEL_EPS : o >= PARALLEL_EPS;
  };
  const isEar = (P: number, L: number, M: number, pass: number): boolean => {
    if (pass === 3) return convexAt(P, L, M) && !earBlocked(P, L, M, true);
    const k = pass - 1;
    if (failP[k][L] === P && failM[k][L] === M && failEpoch[k][L] === epoch) {
      const v = failV[k][L];
      if (v < 0 || isAlive(v)) {
        dirty[k][L >>> 5] &= ~(1 << (L & 31));
        return false;
      }
    }
    blocker = -1;
    const ear = convexAt(P, L, M) && strictEar(P, L, M, pass);
    if (!ear) {
      failP[k][L] = P;
      failM[k][L] = M;
      failV[k][L] = blocker;
      failEpoch[k][L] = epoch;
      if (blocker >= 0) addBlocked(k, blocker, L);
      dirty[k][L >>> 5] &= ~(1 << (L & 31));
    }
    return ear;
  };
  const strictEar = (P: number, L: number, M: number, pass: number): boolean => {
    if (pass === 1) {
      // The turn at L exceeds 0.1 degrees: compared through its cosine.
      const ax = xs[L] - xs[P], ay = ys[L] - ys[P], bx = xs[M] - xs[L], by = ys[M] - ys[L];
      const l2 = (ax * ax + ay * ay) * (bx * bx + by * by);
      if (!(l2 >= DIRECTION_EPS * DIRECTION_EPS)) return false;
      const dot = ax * bx + ay * by;
      if (dot > 0 && dot * dot >= COS_MIN_TURN_SQUARED * l2) return false;
    }
    return !earBlocked(P, L, M, false);
  };

  const tol2 = tol * tol;
  const nearSegment = (L: number, P: number, M: number): boolean => {
    const dx = xs[M] - xs[P];
    const dy = ys[M] - ys[P];
    const l2 = dx * dx + dy * dy;
    const px = xs[L] - xs[P];
    const py = ys[L] - ys[P];
    if (l2 === 0) return px * px + py * py <= tol2;
    let t = (px * dx + py * dy) / l2;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const ex = dx * t - px;
    const ey = dy * t - py;
    return ex * ex + ey * ey <= tol2;
  };

  /** First index in lo..hi (inclusive) set in both bit lists, or -1. */
  const firstSet = (bits: Uint32Array, lo: number, hi: number): number => {
    if (lo > hi) return -1;
    let w = lo >>> 5;
    const last = hi >>> 5;
    let word = bits[w] & aliveWords[w] & (~0 << (lo & 31));
    for (;;) {
      if (word !== 0) {
        const i = (w << 5) + (31 - Math.clz32(word & -word));
        return i <= hi ? i : -1;
      }
      if (++w > last) return -1;
      word = bits[w] & aliveWords[w];
    }
  };

  // A strict pass visits, in ring order from the successor of head, only the
  // vertices whose earlier failure may have changed; the others would fail
  // again without any effect. Ring order is index order, as the ring only
  // loses vertices.
  const runStrictPass = (pass: number): boolean => {
    const bits = dirty[pass - 1];
    const s0 = next[head];
    let removedAny = false;
    let fromPos = 0;
    while (aliveCount >= 3 && fromPos < N) {
      const a = s0 + fromPos;
      let L = a < N ? firstSet(bits, a, N - 1) : firstSet(bits, a - N, s0 - 1);
      if (L < 0 && a < N) L = firstSet(bits, 0, s0 - 1);
      if (L < 0) break;
      const pos = L >= s0 ? L - s0 : L + N - s0;
      fromPos = pos + 1;
      const P = prev[L];
      const M = next[L];
      if (nearSegment(L, P, M)) {
        remove(L);
        removedAny = true;
        const x = cleanUp(P);
        const y = isAlive(M) ? cleanUp(M) : false;
        if (x || y) return true;
        continue;
      }
      if (isEar(P, L, M, pass)) {
        emit(P, L, M);
        remove(L);
        cleanUp(P);
        if (isAlive(M)) cleanUp(M);
        head = isAlive(M) ? M : isAlive(P) ? P : head;
        return true;
      }
    }
    return removedAny;
  };

  const runPass = (pass: number): boolean => {
    if (pass < 3) return runStrictPass(pass);
    let removedAny = false;
    let L = next[head];
    let steps = 0;
    while (steps < aliveCount && aliveCount >= 3) {
      const P = prev[L];
      const M = next[L];
      if (nearSegment(L, P, M)) {
        remove(L);
        removedAny = true;
        const a = cleanUp(P);
        const b = isAlive(M) ? cleanUp(M) : false;
        if (a || b) return true;
        L = M;
        continue;
      }
      if (isEar(P, L, M, pass)) {
        emit(P, L, M);
        remove(L);
        cleanUp(P);
        if (isAlive(M)) cleanUp(M);
        // Continue after the clipped ear rather than fanning around P: fans
        // make long slivers whose boxes hold many vertices.
        head = isAlive(M) ? M : isAlive(P) ? P : head;
        return true;
      }
      L = M;
      steps++;
    }
    return removedAny;
  };

  for (let i = 0; i < N && aliveCount >= 3; i++) if (isAlive(i)) cleanUp(i);
  while (aliveCount >= 3) {
    if (!isAlive(head)) {
      let h = 0;
      while (!isAlive(h)) h++;
      head = h;
    }
    if (runPass(1) || runPass(2) || runPass(3)) continue;
    console.warn('triangulatePolygon: no ear clipping found for a ' + N + '-vertex outline');
    return null;
  }
  const out = new Array<number>(emitted);
  for (let k = 0; k < emitted; k++) out[k] = tris[k];
  return out;
}

/**
 * Rewrites the triangle list in place so that outline vertices lying on a
 * triangle edge become corners: such a triangle is replaced by a fan.
 */
export function repairTJunctions(points: readonly Vec2Like[], indices: number[]): void {
  const N = points.length;
  if (N === 0) return;
  const box = new Box2().addPoints(points);
  const diag = box.size().length();
  const e = mergeDistance(diag);
  const ct = tightTolerance(Math.max(Math.hypot(box.lower.x, box.lower.y), Math.hypot(box.higher.x, box.higher.y)));
  const sorted = Array.from({ length: N }, (_, i) => i).sort((a, b) => points[a].x - points[b].x);
  const sortedX = sorted.map((i) => points[i].x);
  const firstAtLeast = (x: number): number => {
    let lo = 0;
    let hi = sortedX.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (sortedX[mid] < x) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  for (let pass = 0; pass < 8; pass++) {
    const edges = new Map<number, number>();
    for (let t = 0; t + 2 < indices.length; t += 3)
      for (let k = 0; k < 3; k++) edges.set(indices[t + k] * N + indices[t + ((k + 1) % 3)], t);
    const result: number[] = [];
    let changed = false;
    for (let t = 0; t + 2 < indices.length; t += 3) {
      let bestPoints: number[] = [];
      let bestEdge = -1;
      for (let k = 0; k < 3; k++) {
        const z = indices[t + k];
        const y = indices[t + ((k + 1) % 3)];
        const o = indices[t + ((k + 2) % 3)];
        const reverse = edges.get(y * N + z);
        const E = reverse !== undefined && reverse !== t ? 0 : (((y - z) % N) + N) % N;
        const zp = points[z];
        const yp = points[y];
        const len = Math.hypot(yp.x - zp.x, yp.y - zp.y);
        if (len === 0) continue;
        const widen = E > 1 ? e : ct;
        const x0 = Math.min(zp.x, yp.x) - widen;
        const x1 = Math.max(zp.x, yp.x) + widen;
        const found: number[] = [];
        for (let s = firstAtLeast(x0); s < sorted.length && sortedX[s] <= x1; s++) {
          const J = sorted[s];
          if (J === z || J === y || J === o) continue;
          const jp = points[J];
          const tpar = ((jp.x - zp.x) * (yp.x - zp.x) + (jp.y - zp.y) * (yp.y - zp.y)) / (len * len);
          if (!(tpar > e / len && tpar < 1 - e / len)) continue;
          const d = Math.abs(((yp.x - zp.x) * (jp.y - zp.y) - (yp.y - zp.y) * (jp.x - zp.x)) / len);
          const between = (((J - z) % N) + N) % N < E;
          if (d <= (between ? e : ct)) found.push(J);
        }
        if (found.length > bestPoints.length) {
          bestPoints = found;
          bestEdge = k;
        }
      }
      if (bestEdge < 0) {
        result.push(indices[t], indices[t + 1], indices[t + 2]);
        continue;
      }
      changed = true;
      const z = indices[t + bestEdge];
      const y = indices[t + ((bestEdge + 1) % 3)];
      const o = indices[t + ((bestEdge + 2) % 3)];
      const zp = points[z];
      const dx = points[y].x - zp.x;
      const dy = points[y].y - zp.y;
      bestPoints.sort((a, b) => (points[a].x - zp.x) * dx + (points[a].y - zp.y) * dy - ((points[b].x - zp.x) * dx + (points[b].y - zp.y) * dy));
      const chain = [z, ...bestPoints, y];
      for (let i = 0; i + 1 < chain.length; i++) result.push(chain[i], chain[i + 1], o);
    }
    indices.length = 0;
    for (const i of result) indices.push(i);
    if (!changed) break;
  }
}

