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
    // The point grid would only be told of moved points and never asked here,
    // so the ear clipping runs on its own vertex grids without one; it refuses
    // an outline without width or height before clipping.
    indices = clipEars(points, undefined, true, true);
  }
  if (repair && indices && indices.length > 0) repairTJunctions(points, indices);
  return indices;
}

const COS_MIN_TURN_SQUARED = Math.cos((0.1 * Math.PI) / 180) ** 2;

/** Largest cell number per axis of the vertex grid. */
const MAX_CELL = 2 ** 20;
/** Cells of the coarse vertex grid per fine cell and axis. */
const COARSE = 16;

/**
 * Vertices in a grid of square cells, row by row. Each cell's vertices sit in
 * one run of slots, with a copy of their positions, so that a walk over a
 * cell reads consecutive memory; a removed vertex's slot is filled from the
 * end of its run. A vertex that moves to a cell with no free slot goes to that
 * cell's overflow list instead. Positions outside the grid (and NaN) belong to
 * the nearest edge cell (NaN to the first).
 */
class CellGrid {
  /** Cells per row and rows. */
  nx = 1;
  ny = 1;
  /** Per cell c: the first slot of its run at 2c, the end of its living slots at 2c + 1; the run ends at the next cell's first slot. */
  runs = new Int32Array(0);
  /** Vertex and position of each slot. */
  sv = new Int32Array(0);
  sx = new Float64Array(0);
  sy = new Float64Array(0);
  /** Per vertex i: its slot at 2i (-1 when it is in an overflow list), its cell at 2i + 1. */
  place = new Int32Array(0);
  /** Overflow lists per cell, doubly linked, in use once some vertex needed one. */
  overflow = false;
  ovHead = new Int32Array(0);
  ovNext = new Int32Array(0);
  private ovPrev = new Int32Array(0);
  private x0 = 0;
  private y0 = 0;
  size = 1;
  /** 1 / size: cells are found by a product (the same one everywhere, so a box's cells hold every vertex inside it). */
  private perSize = 1;
  private w = 0;
  private h = 0;
  /** The vertices have been entered; until then removals and moves are ignored. */
  built = false;

  /** Empties the grid and sets its cells: of the given size from (x0, y0), covering w by h. */
  frame(x0: number, y0: number, w: number, h: number, size: number): void {
    this.x0 = x0;
    this.y0 = y0;
    this.w = w;
    this.h = h;
    this.size = size;
    this.perSize = 1 / size;
    this.built = false;
  }

  /** Enters the living vertices among 0..count-1 at (xs, ys); the arrays grow as needed. */
  build(count: number, xs: Float64Array, ys: Float64Array, alive: Uint32Array): void {
    this.built = true;
    const size = this.size;
    const nx = Math.floor(this.w / size) + 1;
    const ny = Math.floor(this.h / size) + 1;
    // The cell size keeps the grid within about count cells; anything else
    // (an infinite or NaN extent) gets one cell.
    const fits = nx >= 1 && ny >= 1 && nx * ny <= 2 * count + 64;
    this.nx = fits ? nx : 1;
    this.ny = fits ? ny : 1;
    const cells = this.nx * this.ny;
    if (this.runs.length < 2 * cells + 1) {
      this.runs = new Int32Array(2 * cells + 1);
      this.ovHead = new Int32Array(cells);
    }
    if (this.sv.length < count) {
      this.sv = new Int32Array(count);
      this.sx = new Float64Array(count);
      this.sy = new Float64Array(count);
      this.place = new Int32Array(2 * count);
      this.ovNext = new Int32Array(count);
      this.ovPrev = new Int32Array(count);
    }
    this.overflow = false;
    // A counting sort by cell, vertices ascending within each.
    const runs = this.runs;
    const place = this.place;
    runs.fill(0, 0, 2 * cells + 1);
    for (let i = 0; i < count; i++) {
      if ((alive[i >>> 5] & (1 << (i & 31))) === 0) continue;
      const c = this.cellAt(xs[i], ys[i]);
      place[2 * i + 1] = c;
      runs[2 * c + 1]++;
    }
    let at = 0;
    for (let c = 0; c < cells; c++) {
      const k = runs[2 * c + 1];
      runs[2 * c] = at;
      runs[2 * c + 1] = at;
      at += k;
    }
    runs[2 * cells] = at;
    const sv = this.sv;
    const sx = this.sx;
    const sy = this.sy;
    for (let i = 0; i < count; i++) {
      if ((alive[i >>> 5] & (1 << (i & 31))) === 0) continue;
      const j = runs[2 * place[2 * i + 1] + 1]++;
      sv[j] = i;
      sx[j] = xs[i];
      sy[j] = ys[i];
      place[2 * i] = j;
    }
  }
  /** Unclamped cell column and row of a coordinate. */
  cellX(x: number): number {
    return Math.floor((x - this.x0) * this.perSize);
  }
  cellY(y: number): number {
    return Math.floor((y - this.y0) * this.perSize);
  }
  column(x: number): number {
    const c = this.cellX(x);
    return c >= 0 ? (c < this.nx ? c : this.nx - 1) : 0;
  }
  row(y: number): number {
    const r = this.cellY(y);
    return r >= 0 ? (r < this.ny ? r : this.ny - 1) : 0;
  }
  cellAt(x: number, y: number): number {
    return this.row(y) * this.nx + this.column(x);
  }
  /** Takes vertex i out of its cell. */
  remove(i: number): void {
    if (!this.built) return;
    const place = this.place;
    const j = place[2 * i];
    if (j >= 0) {
      const e = 2 * place[2 * i + 1] + 1;
      const last = --this.runs[e];
      if (last !== j) {
        const v = this.sv[last];
        this.sv[j] = v;
        this.sx[j] = this.sx[last];
        this.sy[j] = this.sy[last];
        place[2 * v] = j;
      }
      place[2 * i] = -1;
      return;
    }
    const p = this.ovPrev[i];
    const q = this.ovNext[i];
    if (p >= 0) this.ovNext[p] = q;
    else this.ovHead[place[2 * i + 1]] = q;
    if (q >= 0) this.ovPrev[q] = p;
  }
  /** Enters vertex i, not in the grid now, at (x, y). */
  insert(i: number, x: number, y: number): void {
    if (!this.built) return;
    const c = this.cellAt(x, y);
    this.place[2 * i + 1] = c;
    const runs = this.runs;
    const j = runs[2 * c + 1];
    if (j < runs[2 * c + 2]) {
      runs[2 * c + 1] = j + 1;
      this.sv[j] = i;
      this.sx[j] = x;
      this.sy[j] = y;
      this.place[2 * i] = j;
      return;
    }
    if (!this.overflow) {
      this.overflow = true;
      this.ovHead.fill(-1, 0, this.nx * this.ny);
    }
    const h = this.ovHead[c];
    this.place[2 * i] = -1;
    this.ovPrev[i] = -1;
    this.ovNext[i] = h;
    if (h >= 0) this.ovPrev[h] = i;
    this.ovHead[c] = i;
  }
}

/**
 * The working state of one ear clipping, in flat arrays indexed by vertex: the
 * outline's coordinates (which the clean-up may move), the ring links, the
 * living vertices as bits, the remembered failures of the strict passes and
 * the vertex grids. The steps below work on it.
 */
class EarState {
  /** Vertex count of the current outline. */
  n = 0;
  /** Words of the per-vertex bit sets in use. */
  words = 0;
  /** Vertex count the arrays hold. */
  capacity = 0;
  xs = new Float64Array(0);
  ys = new Float64Array(0);
  prev = new Int32Array(0);
  next = new Int32Array(0);
  /** Living vertices, one bit each. */
  alive = new Uint32Array(0);
  aliveCount = 0;
  /** A living vertex where passes start. */
  head = 0;
  /** Counter-clockwise outline. */
  ccw = false;
  /** The outline's box has no width or no height. */
  flat = false;
  tol = 0;
  tol2 = 0;
  /** Points nearer than this merge. */
  merge = 0;
  /** Squared distances this far above merge^2 are farther than merge however they round. */
  clearlyApart = 0;
  /** Touching tolerance of the relaxed pass. */
  touch = 0;

  grid: GridIndex | undefined = undefined;
  hashed = false;
  readonly fine = new CellGrid();
  readonly coarse = new CellGrid();

  /** Triangles emitted so far, three indices each; at most N - 2. */
  tris = new Int32Array(0);
  emitted = 0;

  // Per strict pass: vertices whose remembered failure may no longer hold
  // (never tested, a neighbour changed, a point moved, or the vertex that
  // blocked them is gone). A strict pass visits only these, in ring order.
  readonly dirty: Uint32Array[] = [new Uint32Array(0), new Uint32Array(0)];
  // Per strict pass, one bit per word of the dirty bits: clear only when that
  // word has no dirty living vertex, so that a pass skips 32 words at a time.
  readonly dirtyWords: Uint32Array[] = [new Uint32Array(0), new Uint32Array(0)];
  // Per strict pass, the vertices whose failure a vertex caused: a list per
  // blocking vertex, linked through one entry pool.
  /** The first entry of vertex V's list for pass k at 2V + k, or -1. */
  blockedHead = new Int32Array(0);
  blockedL = new Int32Array(64);
  blockedNext = new Int32Array(64);
  blockedCount = 0;
  // A strict ear test that failed stays failed while the ear's corners and the
  // vertex that blocked it are unchanged, so failed tests are remembered: the
  // strict passes then walk a ring that needs the relaxed pass cheaply. An
  // entry counts only when its epoch is the current one.
  // The record of vertex L for pass k starts at 8L + 4k: the ear's other
  // corners P and M, the blocking vertex (or -1) and the epoch.
  fail = new Int32Array(0);
  /**
   * Advances whenever a point moves, which voids every remembered failure,
   * and at every new outline, which voids those of the outline before.
   */
  epoch = 0;
  /** The vertex that blocked the last strict ear test, or -1. */
  blocker = -1;

  /** Work stack of the clean-up. */
  stack = new Int32Array(64);
  top = 0;
  /** Scratch list of the vertices at one position. */
  readonly coincident: number[] = [];

  // The ear being tested, for the candidate tests.
  eP = 0;
  eL = 0;
  eM = 0;
  eB = 0;
  eC = 0;
  ex0 = 0;
  ey0 = 0;
  ex1 = 0;
  ey1 = 0;
  px = 0;
  py = 0;
  lx = 0;
  ly = 0;
  mx = 0;
  my = 0;
  sgn = 0;
  g1 = 0;
  g2 = 0;
  g3 = 0;
  /** Edge lengths of the relaxed ear (eP-eB, eB-eC, eC-eP); len0 < 0 until worked out. */
  len0 = -1;
  len1 = 0;
  len2 = 0;

  /** Readies the state for an outline of n vertices, growing the arrays when they are too short. */
  reset(n: number, grid: GridIndex | undefined, hashed: boolean): void {
    if (n > this.capacity) {
      this.capacity = n;
      const words = (n >>> 5) + 1;
      this.xs = new Float64Array(n);
      this.ys = new Float64Array(n);
      this.prev = new Int32Array(n);
      this.next = new Int32Array(n);
      this.alive = new Uint32Array(words);
      this.tris = new Int32Array(3 * n);
      this.dirty[0] = new Uint32Array(words);
      this.dirty[1] = new Uint32Array(words);
      this.dirtyWords[0] = new Uint32Array((words >>> 5) + 1);
      this.dirtyWords[1] = new Uint32Array((words >>> 5) + 1);
      this.blockedHead = new Int32Array(2 * n);
      this.fail = new Int32Array(8 * n);
    }
    if (this.epoch >= 0x3fffffff) {
      this.epoch = 0;
      this.fail.fill(0);
    }
    this.epoch++;
    this.n = n;
    this.words = (n >>> 5) + 1;
    this.alive.fill(0, 0, this.words);
    this.aliveCount = n;
    this.head = 0;
    this.grid = grid;
    this.hashed = hashed;
    this.emitted = 0;
    this.blockedHead.fill(-1, 0, 2 * n);
    this.blockedCount = 0;
    this.blocker = -1;
    this.top = 0;
    this.len0 = -1;
  }
}

/**
 * Outlines up to this many vertices reuse one state (about 160 bytes a vertex
 * kept between calls); larger ones get a state of their own, released afterwards.
 */
const SHARED_STATE_LIMIT = 1 << 16;
const sharedState = new EarState();

/** Copies the outline, links the ring, marks every vertex alive and dirty, and sets the tolerances. */
function readOutline(s: EarState, points: readonly Vec2Like[]): void {
  const N = s.n;
  const xs = s.xs;
  const ys = s.ys;
  let minX = Infinity,
    minY = Infinity,
    maxX = -Infinity,
    maxY = -Infinity;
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
  // A NaN first point makes that axis of the box NaN, as pointBounds has it, and not empty.
  s.flat = (points[0].x === points[0].x && maxX - minX === 0) || (points[0].y === points[0].y && maxY - minY === 0);
  const diag = Math.hypot(maxX - minX, maxY - minY);
  s.tol = relativeTolerance(diag);
  s.tol2 = s.tol * s.tol;
  s.merge = mergeDistance(diag);
  s.clearlyApart = s.merge * s.merge * (1 + 1e-9);
  s.touch = tightTolerance(Math.max(Math.hypot(minX, minY), Math.hypot(maxX, maxY)));
  // The signed area of the outline, summed as polygonSignedArea does it.
  let area2 = 0;
  for (let i = 0, j = N - 1; i < N; j = i++) area2 += xs[j] * ys[i] - xs[i] * ys[j];
  s.ccw = area2 / 2 > 0;
  for (let i = 0; i < N; i++) {
    s.prev[i] = i === 0 ? N - 1 : i - 1;
    s.next[i] = i === N - 1 ? 0 : i + 1;
    s.alive[i >>> 5] |= 1 << (i & 31);
  }
  markAllDirty(s);
  if (s.hashed) hashVertices(s, minX, minY, maxX - minX, maxY - minY);
}

/**
 * Large outlines keep their living vertices in a grid of cells about
 * two typical edges wide, so that the box of an ear touches a few cells
 * holding a few vertices each. A coarse grid answers the boxes that span many
 * fine cells.
 */
function hashVertices(s: EarState, minX: number, minY: number, w: number, h: number): void {
  const span = Math.max(w, h);
  const N = s.n;
  const xs = s.xs;
  const ys = s.ys;
  // A typical edge length: the median of a sample of edges (long bridge edges
  // would distort a mean).
  const sample: number[] = [];
  const stride = Math.max(1, Math.floor(N / 255));
  for (let i = 0; i < N; i += stride) {
    const j = i + 1 === N ? 0 : i + 1;
    const d = Math.hypot(xs[j] - xs[i], ys[j] - ys[i]);
    if (d > 0) sample.push(d);
  }
  sample.sort((a, b) => a - b);
  let cellSize = Math.max(
    sample.length > 0 ? 2 * sample[sample.length >> 1] : 0,
    span / MAX_CELL,
    span / Math.sqrt(N),
  );
  if (!(cellSize > 0)) cellSize = 1;
  const fine = s.fine;
  const coarse = s.coarse;
  fine.frame(minX, minY, w, h, cellSize);
  fine.build(N, xs, ys, s.alive);
  // The coarse grid is filled when a box first needs it: many outlines never do.
  coarse.frame(minX, minY, w, h, COARSE * cellSize);
}

/** Every living vertex becomes dirty for both strict passes. */
function markAllDirty(s: EarState): void {
  const alive = s.alive;
  const d0 = s.dirty[0];
  const d1 = s.dirty[1];
  for (let w = 0; w < s.words; w++) d0[w] = d1[w] = alive[w];
  const u0 = s.dirtyWords[0];
  const u1 = s.dirtyWords[1];
  const summaryWords = (s.words >>> 5) + 1;
  for (let u = 0; u < summaryWords; u++) u0[u] = u1[u] = 0;
  for (let w = 0; w < s.words; w++) {
    u0[w >>> 5] |= 1 << (w & 31);
    u1[w >>> 5] |= 1 << (w & 31);
  }
}

function isAlive(s: EarState, i: number): boolean {
  return (s.alive[i >>> 5] & (1 << (i & 31))) !== 0;
}

function emit(s: EarState, a: number, b: number, c: number): void {
  const t = s.tris;
  t[s.emitted++] = a;
  t[s.emitted++] = b;
  t[s.emitted++] = c;
}

function markDirty(s: EarState, i: number): void {
  const w = i >>> 5;
  const bit = 1 << (i & 31);
  s.dirty[0][w] |= bit;
  s.dirty[1][w] |= bit;
  const wordBit = 1 << (w & 31);
  s.dirtyWords[0][w >>> 5] |= wordBit;
  s.dirtyWords[1][w >>> 5] |= wordBit;
}

/** Remembers, for strict pass k, that vertex V blocked the ear at L. */
function addBlocked(s: EarState, k: number, V: number, L: number): void {
  if (s.blockedCount === s.blockedL.length) {
    const l = new Int32Array(2 * s.blockedCount);
    l.set(s.blockedL);
    s.blockedL = l;
    const n = new Int32Array(2 * s.blockedCount);
    n.set(s.blockedNext);
    s.blockedNext = n;
  }
  s.blockedL[s.blockedCount] = L;
  s.blockedNext[s.blockedCount] = s.blockedHead[2 * V + k];
  s.blockedHead[2 * V + k] = s.blockedCount++;
}

function push(s: EarState, v: number): void {
  if (s.top === s.stack.length) {
    const grown = new Int32Array(2 * s.top);
    grown.set(s.stack);
    s.stack = grown;
  }
  s.stack[s.top++] = v;
}

/** Takes vertex i out of the ring; its neighbours and the ears it blocked become dirty. */
function removeVertex(s: EarState, i: number): void {
  const p = s.prev[i];
  const q = s.next[i];
  s.next[p] = q;
  s.prev[q] = p;
  s.alive[i >>> 5] &= ~(1 << (i & 31));
  s.aliveCount--;
  if (s.hashed) {
    s.fine.remove(i);
    s.coarse.remove(i);
  }
  if (s.head === i) s.head = q;
  markDirty(s, p);
  markDirty(s, q);
  const heads = s.blockedHead;
  for (let k = 0; k < 2; k++) {
    const bits = s.dirty[k];
    const summary = s.dirtyWords[k];
    for (let e = heads[2 * i + k]; e >= 0; e = s.blockedNext[e]) {
      const v = s.blockedL[e];
      bits[v >>> 5] |= 1 << (v & 31);
      summary[v >>> 10] |= 1 << ((v >>> 5) & 31);
    }
    heads[2 * i + k] = -1;
  }
}

function vertexDistance(s: EarState, i: number, j: number): number {
  return Math.hypot(s.xs[i] - s.xs[j], s.ys[i] - s.ys[j]);
}

/** Alive vertices whose position lies in the box, walking the ring (small outlines). */
function inBox(s: EarState, x0: number, y0: number, x1: number, y1: number, out: number[]): number[] {
  const xs = s.xs;
  const ys = s.ys;
  out.length = 0;
  let i = s.head;
  for (let k = 0; k < s.aliveCount; k++) {
    if (xs[i] >= x0 && xs[i] <= x1 && ys[i] >= y0 && ys[i] <= y1) out.push(i);
    i = s.next[i];
  }
  return out;
}

/** F, between H and Nn, sticks out and back along one line (or Nn merges with H). */
function isSpike(s: EarState, F: number, H: number, Nn: number): boolean {
  const xs = s.xs;
  const ys = s.ys;
  const dx = xs[Nn] - xs[H];
  const dy = ys[Nn] - ys[H];
  const d2 = dx * dx + dy * dy;
  if (!(d2 > s.clearlyApart) && vertexDistance(s, H, Nn) <= s.merge) return true;
  const t = ((xs[F] - xs[H]) * dx + (ys[F] - ys[H]) * dy) / d2;
  if (t >= 0 && t <= 1) return false;
  const o = Math.abs((xs[F] - xs[H]) * (ys[Nn] - ys[H]) - (ys[F] - ys[H]) * (xs[Nn] - xs[H]));
  // Decided on squares unless the two sides are too close to call that way.
  const ax = xs[F] - xs[H],
    ay = ys[F] - ys[H],
    bx = xs[Nn] - xs[F],
    by = ys[Nn] - ys[F];
  const limit = s.tol * s.tol * Math.min(ax * ax + ay * ay, bx * bx + by * by, d2);
  const o2 = o * o;
  if (limit > 1e-290 && limit < 1e290) {
    if (o2 > limit * (1 + 1e-9)) return false;
    if (o2 < limit * (1 - 1e-9)) return true;
  }
  return (
    o <= s.tol * Math.min(vertexDistance(s, H, F), vertexDistance(s, F, Nn), vertexDistance(s, H, Nn))
  );
}

/** Alive vertices exactly at F's position, ascending. */
function atPositionOf(s: EarState, F: number): number[] {
  const xs = s.xs;
  const ys = s.ys;
  const fx = xs[F];
  const fy = ys[F];
  const out = s.coincident;
  if (!s.hashed) return inBox(s, fx, fy, fx, fy, out);
  out.length = 0;
  const g = s.fine;
  const c = g.cellAt(fx, fy);
  for (let j = g.runs[2 * c], e = g.runs[2 * c + 1]; j < e; j++) if (g.sx[j] === fx && g.sy[j] === fy) out.push(g.sv[j]);
  if (g.overflow) for (let v = g.ovHead[c]; v >= 0; v = g.ovNext[v]) if (xs[v] === fx && ys[v] === fy) out.push(v);
  if (out.length > 1) out.sort((a, b) => a - b);
  return out;
}

/** Moves vertex X onto H's position; every remembered failure is void after that. */
function moveOnto(s: EarState, X: number, H: number): void {
  s.epoch++;
  markAllDirty(s);
  if (s.hashed) {
    s.fine.remove(X);
    s.coarse.remove(X);
  }
  s.xs[X] = s.xs[H];
  s.ys[X] = s.ys[H];
  if (s.hashed) {
    s.fine.insert(X, s.xs[X], s.ys[X]);
    s.coarse.insert(X, s.xs[X], s.ys[X]);
  }
  if (s.grid) s.grid.add(X, { x: s.xs[X], y: s.ys[X] });
}

/**
 * Removes, from v outwards, vertices that merge with their predecessor (moving
 * every vertex at the same position onto the predecessor) and spikes.
 */
function cleanUp(s: EarState, v: number): boolean {
  const xs = s.xs;
  const ys = s.ys;
  const m = s.merge;
  let removed = false;
  s.top = 0;
  push(s, v);
  while (s.top > 0 && s.aliveCount >= 3) {
    const F = s.stack[--s.top];
    if (!isAlive(s, F)) continue;
    const H = s.prev[F];
    const Nn = s.next[F];
    const fx0 = xs[F] - xs[H];
    const fy0 = ys[F] - ys[H];
    if (fx0 * fx0 + fy0 * fy0 <= m * m) {
      if (xs[F] !== xs[H] || ys[F] !== ys[H]) {
        for (const X of atPositionOf(s, F)) {
          moveOnto(s, X, H);
          if (s.prev[X] !== F) push(s, s.prev[X]);
          if (s.next[X] !== F) push(s, s.next[X]);
        }
      }
      removeVertex(s, F);
    } else if (isSpike(s, F, H, Nn)) {
      removeVertex(s, F);
    } else {
      continue;
    }
    removed = true;
    push(s, H);
    push(s, Nn);
  }
  return removed;
}

function orient(s: EarState, a: number, b: number, c: number): number {
  const xs = s.xs;
  const ys = s.ys;
  return (xs[b] - xs[a]) * (ys[c] - ys[a]) - (ys[b] - ys[a]) * (xs[c] - xs[a]);
}

/** Signed distance of vertex v from the line a->b, positive to the left; len is the distance from a to b. */
function sideDistance(s: EarState, a: number, b: number, len: number, v: number): number {
  if (len === 0) return vertexDistance(s, a, v);
  return orient(s, a, b, v) / len;
}

/** Signed distance of vertex v from the line of edge e (0: a-b, 1: b-c, 2: c-a) of the relaxed ear. */
function edgeDistance(s: EarState, a: number, b: number, c: number, e: number, v: number): number {
  return e === 0 ? sideDistance(s, a, b, s.len0, v) : e === 1 ? sideDistance(s, b, c, s.len1, v) : sideDistance(s, c, a, s.len2, v);
}

/** V blocks the counter-clockwise ear a, b, c in the relaxed pass. */
function relaxedBlocks(s: EarState, a: number, b: number, c: number, V: number): boolean {
  const tol = s.tol;
  const ct = s.touch;
  if (s.len0 < 0) {
    // The ear's edge lengths, worked out at the first candidate inside its box.
    s.len0 = vertexDistance(s, a, b);
    s.len1 = vertexDistance(s, b, c);
    s.len2 = vertexDistance(s, c, a);
  }
  const d0 = sideDistance(s, a, b, s.len0, V);
  const d1 = sideDistance(s, b, c, s.len1, V);
  const d2 = sideDistance(s, c, a, s.len2, V);
  if (d0 < -tol || d1 < -tol || d2 < -tol) return false;
  const t0 = Math.abs(d0) <= ct,
    t1 = Math.abs(d1) <= ct,
    t2 = Math.abs(d2) <= ct;
  if (t0 || t1 || t2) {
    // V touches those edges: it blocks only when a ring neighbour of V lies
    // well inside every edge it touches.
    for (let k = 0; k < 2; k++) {
      const nb = k === 0 ? s.prev[V] : s.next[V];
      if (
        (!t0 || edgeDistance(s, a, b, c, 0, nb) > tol) &&
        (!t1 || edgeDistance(s, a, b, c, 1, nb) > tol) &&
        (!t2 || edgeDistance(s, a, b, c, 2, nb) > tol)
      )
        return true;
    }
    return false;
  }
  return d0 > ct && d1 > ct && d2 > ct;
}

/** Candidate V blocks the current ear. */
function blocks(s: EarState, V: number, relaxed: boolean): boolean {
  if (V === s.eP || V === s.eL || V === s.eM) return false;
  const vx = s.xs[V],
    vy = s.ys[V];
  if (vx < s.ex0 || vx > s.ex1 || vy < s.ey0 || vy > s.ey1) return false;
  if (relaxed) return relaxedBlocks(s, s.eP, s.eB, s.eC, V);
  return strictBlocks(s, vx, vy);
}

/** The point (vx, vy), inside the box of the current ear, lies in the ear or within the tolerance of its edges. */
function strictBlocks(s: EarState, vx: number, vy: number): boolean {
  const px = s.px,
    py = s.py,
    lx = s.lx,
    ly = s.ly,
    mx = s.mx,
    my = s.my,
    sgn = s.sgn;
  if (s.g1 > 0) {
    // Worked out at the first candidate inside the box: most ears have none.
    s.g1 = -s.tol * Math.hypot(lx - px, ly - py);
    s.g2 = -s.tol * Math.hypot(mx - lx, my - ly);
    s.g3 = -s.tol * Math.hypot(px - mx, py - my);
  }
  if (sgn * ((lx - px) * (vy - py) - (ly - py) * (vx - px)) < s.g1) return false;
  if (sgn * ((mx - lx) * (vy - ly) - (my - ly) * (vx - lx)) < s.g2) return false;
  if (sgn * ((px - mx) * (vy - my) - (py - my) * (vx - mx)) < s.g3) return false;
  return true;
}

/** A vertex that blocks the current ear, or -1. */
function findBlocker(s: EarState, relaxed: boolean): number {
  if (s.hashed) {
    // The fine grid unless the box spans so many fine cells that walking the
    // coarse cells' vertices is cheaper (a coarse cell holds about a run of
    // outline through it; most fine cells of a wide box are empty).
    let g = s.fine;
    let c0 = g.cellX(s.ex0),
      c1 = g.cellX(s.ex1),
      r0 = g.cellY(s.ey0),
      r1 = g.cellY(s.ey1);
    const cells = (c1 - c0 + 1) * (r1 - r0 + 1);
    let walk = true;
    if (cells > 64) {
      const h = s.coarse;
      const d0 = h.cellX(s.ex0),
        d1 = h.cellX(s.ex1),
        s0 = h.cellY(s.ey0),
        s1 = h.cellY(s.ey1);
      const coarseCells = (d1 - d0 + 1) * (s1 - s0 + 1);
      if (cells > 48 * coarseCells || cells > 4 * s.aliveCount) {
        g = h;
        c0 = d0;
        c1 = d1;
        r0 = s0;
        r1 = s1;
        walk = coarseCells <= s.aliveCount >> 2;
        if (walk && !h.built) h.build(s.n, s.xs, s.ys, s.alive);
      }
    }
    if (walk) {
      // Cells outside the grid are empty: the walk keeps to the grid.
      if (c0 < 0) c0 = 0;
      if (r0 < 0) r0 = 0;
      if (c1 >= g.nx) c1 = g.nx - 1;
      if (r1 >= g.ny) r1 = g.ny - 1;
      const runs = g.runs,
        sv = g.sv,
        sx = g.sx,
        sy = g.sy,
        nx = g.nx,
        overflow = g.overflow;
      const ex0 = s.ex0,
        ex1 = s.ex1,
        ey0 = s.ey0,
        ey1 = s.ey1,
        eP = s.eP,
        eL = s.eL,
        eM = s.eM;
      for (let r = r0; r <= r1; r++) {
        for (let c = r * nx + c0, cEnd = r * nx + c1; c <= cEnd; c++) {
          for (let j = runs[2 * c], e = runs[2 * c + 1]; j < e; j++) {
            const x = sx[j];
            if (x < ex0 || x > ex1) continue;
            const y = sy[j];
            if (y < ey0 || y > ey1) continue;
            const V = sv[j];
            if (V === eP || V === eL || V === eM) continue;
            if (relaxed ? relaxedBlocks(s, s.eP, s.eB, s.eC, V) : strictBlocks(s, x, y)) return V;
          }
          if (overflow) for (let V = g.ovHead[c]; V >= 0; V = g.ovNext[V]) if (blocks(s, V, relaxed)) return V;
        }
      }
      return -1;
    }
  }
  // Small outlines, and boxes of many cells: the ring itself.
  let V = s.head;
  for (let k = 0; k < s.aliveCount; k++, V = s.next[V]) if (blocks(s, V, relaxed)) return V;
  return -1;
}

/** Some living vertex lies in the ear P, L, M (tolerantly, or by the relaxed rule). */
function earBlocked(s: EarState, P: number, L: number, M: number, relaxed: boolean): boolean {
  const xs = s.xs;
  const ys = s.ys;
  const tol = s.tol;
  s.ex0 = Math.min(xs[P], xs[L], xs[M]) - tol;
  s.ey0 = Math.min(ys[P], ys[L], ys[M]) - tol;
  s.ex1 = Math.max(xs[P], xs[L], xs[M]) + tol;
  s.ey1 = Math.max(ys[P], ys[L], ys[M]) + tol;
  s.eP = P;
  s.eL = L;
  s.eM = M;
  if (relaxed) {
    const o = orient(s, P, L, M);
    if (o === 0) return false;
    s.eB = o > 0 ? L : M;
    s.eC = o > 0 ? M : L;
    s.len0 = -1;
    return findBlocker(s, true) >= 0;
  }
  // The tolerant point-in-triangle test with its edge thresholds worked out once per ear.
  const px = (s.px = xs[P]);
  const py = (s.py = ys[P]);
  const lx = (s.lx = xs[L]);
  const ly = (s.ly = ys[L]);
  const mx = (s.mx = xs[M]);
  const my = (s.my = ys[M]);
  const o = (lx - px) * (my - py) - (ly - py) * (mx - px);
  if (o === 0) return false;
  s.sgn = o > 0 ? 1 : -1;
  s.g1 = 1;
  s.blocker = findBlocker(s, false);
  return s.blocker >= 0;
}

function convexAt(s: EarState, P: number, L: number, M: number): boolean {
  const o = orient(s, P, M, L);
  return s.ccw ? o < PARALLEL_EPS : o >= PARALLEL_EPS;
}

/** The strict test of passes 1 and 2; pass 1 also wants a turn of more than 0.1 degrees at L. */
function strictEar(s: EarState, P: number, L: number, M: number, pass: number): boolean {
  if (pass === 1) {
    // The turn at L exceeds 0.1 degrees: compared through its cosine.
    const xs = s.xs;
    const ys = s.ys;
    const ax = xs[L] - xs[P],
      ay = ys[L] - ys[P],
      bx = xs[M] - xs[L],
      by = ys[M] - ys[L];
    const l2 = (ax * ax + ay * ay) * (bx * bx + by * by);
    if (!(l2 >= DIRECTION_EPS * DIRECTION_EPS)) return false;
    const dot = ax * bx + ay * by;
    if (dot > 0 && dot * dot >= COS_MIN_TURN_SQUARED * l2) return false;
  }
  return !earBlocked(s, P, L, M, false);
}

/** P, L, M is an ear in the given pass; strict passes remember their failures. */
function isEar(s: EarState, P: number, L: number, M: number, pass: number): boolean {
  if (pass === 3) return convexAt(s, P, L, M) && !earBlocked(s, P, L, M, true);
  const k = pass - 1;
  const dirty = s.dirty[k];
  const fail = s.fail;
  const f = 8 * L + 4 * k;
  if (fail[f] === P && fail[f + 1] === M && fail[f + 3] === s.epoch) {
    const v = fail[f + 2];
    if (v < 0 || isAlive(s, v)) {
      dirty[L >>> 5] &= ~(1 << (L & 31));
      return false;
    }
  }
  s.blocker = -1;
  const ear = convexAt(s, P, L, M) && strictEar(s, P, L, M, pass);
  if (!ear) {
    fail[f] = P;
    fail[f + 1] = M;
    fail[f + 2] = s.blocker;
    fail[f + 3] = s.epoch;
    if (s.blocker >= 0) addBlocked(s, k, s.blocker, L);
    dirty[L >>> 5] &= ~(1 << (L & 31));
  }
  return ear;
}

/** L lies within the tolerance of the segment P-M. */
function nearSegment(s: EarState, L: number, P: number, M: number): boolean {
  const xs = s.xs;
  const ys = s.ys;
  const dx = xs[M] - xs[P];
  const dy = ys[M] - ys[P];
  const l2 = dx * dx + dy * dy;
  const px = xs[L] - xs[P];
  const py = ys[L] - ys[P];
  if (l2 === 0) return px * px + py * py <= s.tol2;
  let t = (px * dx + py * dy) / l2;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  const ex = dx * t - px;
  const ey = dy * t - py;
  return ex * ex + ey * ey <= s.tol2;
}

/** First index in lo..hi (inclusive) dirty for strict pass k and living, or -1. */
function firstSet(s: EarState, k: number, lo: number, hi: number): number {
  if (lo > hi) return -1;
  const bits = s.dirty[k];
  const summary = s.dirtyWords[k];
  const alive = s.alive;
  let w = lo >>> 5;
  const last = hi >>> 5;
  let word = bits[w] & alive[w] & (~0 << (lo & 31));
  for (;;) {
    if (word !== 0) {
      const i = (w << 5) + (31 - Math.clz32(word & -word));
      return i <= hi ? i : -1;
    }
    // The next word whose summary bit is set.
    if (++w > last) return -1;
    let u = w >>> 5;
    let marks = summary[u] & (~0 << (w & 31));
    while (marks === 0) {
      if (++u > last >>> 5) return -1;
      marks = summary[u];
    }
    w = (u << 5) + (31 - Math.clz32(marks & -marks));
    if (w > last) return -1;
    word = bits[w] & alive[w];
    if (word === 0) summary[u] &= ~(1 << (w & 31));
  }
}

/** Emits the ear P, L, M, removes L and cleans up around it; the next pass starts after it. */
function clipEar(s: EarState, P: number, L: number, M: number): void {
  emit(s, P, L, M);
  removeVertex(s, L);
  cleanUp(s, P);
  if (isAlive(s, M)) cleanUp(s, M);
  // Continue after the clipped ear rather than fanning around P: fans make
  // long slivers whose boxes hold many vertices.
  s.head = isAlive(s, M) ? M : isAlive(s, P) ? P : s.head;
}

/** Removes L, which lies on the segment between its neighbours; true when the clean-up removed more. */
function dropFlatVertex(s: EarState, L: number, P: number, M: number): boolean {
  removeVertex(s, L);
  const x = cleanUp(s, P);
  const y = isAlive(s, M) ? cleanUp(s, M) : false;
  return x || y;
}

/**
 * A strict pass visits, in ring order from the successor of head, only the
 * vertices whose earlier failure may have changed; the others would fail again
 * without any effect. Ring order is index order, as the ring only loses
 * vertices.
 */
function runStrictPass(s: EarState, pass: number): boolean {
  const N = s.n;
  const k = pass - 1;
  const s0 = s.next[s.head];
  let removedAny = false;
  let fromPos = 0;
  while (s.aliveCount >= 3 && fromPos < N) {
    const a = s0 + fromPos;
    let L = a < N ? firstSet(s, k, a, N - 1) : firstSet(s, k, a - N, s0 - 1);
    if (L < 0 && a < N) L = firstSet(s, k, 0, s0 - 1);
    if (L < 0) break;
    const pos = L >= s0 ? L - s0 : L + N - s0;
    fromPos = pos + 1;
    const P = s.prev[L];
    const M = s.next[L];
    if (nearSegment(s, L, P, M)) {
      removedAny = true;
      if (dropFlatVertex(s, L, P, M)) return true;
      continue;
    }
    if (isEar(s, P, L, M, pass)) {
      clipEar(s, P, L, M);
      return true;
    }
  }
  return removedAny;
}

/** The relaxed pass walks the whole ring from the successor of head. */
function runRelaxedPass(s: EarState): boolean {
  let removedAny = false;
  let L = s.next[s.head];
  let steps = 0;
  while (steps < s.aliveCount && s.aliveCount >= 3) {
    const P = s.prev[L];
    const M = s.next[L];
    if (nearSegment(s, L, P, M)) {
      removedAny = true;
      if (dropFlatVertex(s, L, P, M)) return true;
      L = M;
      continue;
    }
    if (isEar(s, P, L, M, 3)) {
      clipEar(s, P, L, M);
      return true;
    }
    L = M;
    steps++;
  }
  return removedAny;
}

/** Ear clipping; null (after a warning) when no pass makes progress. */
export function triangulatePolygon(points: readonly Vec2Like[], grid?: GridIndex): number[] | null {
  return clipEars(points, grid, grid !== undefined);
}

/**
 * Ear clipping, on the vertex grids when hashed; moved points are added to the
 * grid when there is one. With refuseFlat, an outline whose box has no width or
 * no height gives null.
 */
function clipEars(points: readonly Vec2Like[], grid: GridIndex | undefined, hashed: boolean, refuseFlat = false): number[] | null {
  const N = points.length;
  if (N < 3) return [];
  const s = N <= SHARED_STATE_LIMIT ? sharedState : new EarState();
  s.reset(N, grid, hashed);
  readOutline(s, points);
  if (refuseFlat && s.flat) return null;
  for (let i = 0; i < N && s.aliveCount >= 3; i++) if (isAlive(s, i)) cleanUp(s, i);
  while (s.aliveCount >= 3) {
    if (!isAlive(s, s.head)) {
      let h = 0;
      while (!isAlive(s, h)) h++;
      s.head = h;
    }
    if (runStrictPass(s, 1) || runStrictPass(s, 2) || runRelaxedPass(s)) continue;
    console.warn('triangulatePolygon: no ear clipping found for a ' + N + '-vertex outline');
    return null;
  }
  const out = new Array<number>(s.emitted);
  for (let k = 0; k < s.emitted; k++) out[k] = s.tris[k];
  return out;
}

/**
 * Rewrites the triangle list in place so that outline vertices lying on a
 * triangle edge become corners: such a triangle is replaced by a fan.
 */
export function repairTJunctions(points: readonly Vec2Like[], indices: number[]): void {
  const N = points.length;
  // Three corners or fewer: every corner is one of each triangle's own.
  if (N <= 3) return;
  const box = new Box2().addPoints(points);
  const diag = box.size().length();
  const e = mergeDistance(diag);
  const ct = tightTolerance(Math.max(Math.hypot(box.lower.x, box.lower.y), Math.hypot(box.higher.x, box.higher.y)));
  const order: number[] = [];
  for (let i = 0; i < N; i++) order.push(i);
  const sorted = order.sort((a, b) => points[a].x - points[b].x);
  const sortedX = sorted.map((i) => points[i].x);
  const sortedY = sorted.map((i) => points[i].y);
  // A point within either tolerance of an edge, beside it, lies in the edge's
  // box grown by that distance: the rest are passed over without the sums.
  const reachY = 2 * Math.max(e, ct);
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
        const y0 = Math.min(zp.y, yp.y) - reachY;
        const y1 = Math.max(zp.y, yp.y) + reachY;
        for (let s = firstAtLeast(x0); s < sorted.length && sortedX[s] <= x1; s++) {
          if (sortedY[s] < y0 || sortedY[s] > y1) continue;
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

