// Boolean operations on sets of polygon loops through a planar arrangement.
//
// The loops of all inputs are welded into nodes, every edge is split where it
// meets another, each arrangement edge learns per input whether that input's
// area differs on its two sides, and boundary loops are walked for every
// predicate over the per-input inside flags. Shared and overlapping edges,
// touching vertices and self-overlaps are handled by the parity bookkeeping.

import { Vec2, makeVec2 } from './vec2';

export type ArrangementLoop = Vec2[];
export type ArrangementInput = ArrangementLoop[];
export type ArrangementPredicate = (inside: boolean[]) => boolean;

/** Probe start fraction along an edge and angle off its left normal (radians). */
export const ARRANGEMENT_PROBES: ReadonlyArray<readonly [number, number]> = Object.freeze([
  [0.5, 0],
  [0.5, 0.41],
  [0.29, -0.53],
  [0.71, 0.97],
  [0.13, -1.13],
  [0.87, 1.31],
  [0.37, -1.47],
  [0.61, 0.23],
  [0.19, -0.79],
] as const);

/** Mean edges per cell of the probe grid. */
const PROBE_EDGES_PER_CELL = 1;

/** Weld distance as a fraction of the data's diagonal. */
export const ARRANGEMENT_WELD_FACTOR = 1e-6;

export function booleanPredicate(op: string): ArrangementPredicate {
  if (op === 'union') return (f) => !!f[0] || !!f[1];
  if (op === 'intersection') return (f) => !!f[0] && !!f[1];
  return (f) => !!f[0] && !f[1];
}

/** An undirected arrangement edge (a < b) with, per input, whether that input runs along it an odd number of times. */
export interface ArrangementEdge {
  a: number;
  b: number;
  flags: boolean[];
}

const CELL_KEY_LIMIT = 2 ** 26;

/** Map key of an integer cell: exact numbers where they fit, text beyond. */
function cellKey(cx: number, cy: number): number | string {
  if (cx > -CELL_KEY_LIMIT && cx < CELL_KEY_LIMIT && cy > -CELL_KEY_LIMIT && cy < CELL_KEY_LIMIT) {
    return cx * CELL_KEY_LIMIT * 2 + cy;
  }
  return cx + ',' + cy;
}

/** Grid of node positions keyed by integer cells of the weld distance. */
export class NodeWeld {
  readonly size: number;
  readonly grid = new Map<number | string, number[]>();
  readonly points: Vec2[] = [];
  /** Flat copies of the node coordinates for the hot loops. */
  xs: number[] = [];
  ys: number[] = [];

  constructor(size: number) {
    this.size = size;
  }

  static idOf(weld: NodeWeld, p: Vec2): number {
    return weld.idOfXY(p.x, p.y);
  }

  idOfXY(x: number, y: number): number {
    const w = this.size;
    const cx = Math.floor(x / w);
    const cy = Math.floor(y / w);
    const w2 = w * w;
    const xs = this.xs;
    const ys = this.ys;
    for (let dx = -1; dx <= 1; dx++) {
      for (let dy = -1; dy <= 1; dy++) {
        const cell = this.grid.get(cellKey(cx + dx, cy + dy));
        if (!cell) continue;
        for (let i = 0; i < cell.length; i++) {
          const id = cell[i];
          const ex = xs[id] - x;
          const ey = ys[id] - y;
          if (ex * ex + ey * ey <= w2) return id;
        }
      }
    }
    const id = this.points.length;
    this.points.push(makeVec2(x, y));
    xs.push(x);
    ys.push(y);
    const key = cellKey(cx, cy);
    const cell = this.grid.get(key);
    if (cell) cell.push(id);
    else this.grid.set(key, [id]);
    return id;
  }
}

export function arrangementExtent(inputs: ArrangementInput[]): number {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const input of inputs) {
    for (const loop of input) {
      for (const p of loop) {
        if (p.x < minX) minX = p.x;
        if (p.x > maxX) maxX = p.x;
        if (p.y < minY) minY = p.y;
        if (p.y > maxY) maxY = p.y;
      }
    }
  }
  if (minX > maxX) return 0;
  return Math.hypot(maxX - minX, maxY - minY);
}

/** Uniform grid over edge boxes, used to find edge pairs and probe crossings fast. */
class EdgeGrid {
  readonly x0: number;
  readonly y0: number;
  readonly cols: number;
  readonly rows: number;
  readonly cw: number;
  readonly ch: number;
  readonly cells: number[][];

  constructor(minX: number, minY: number, maxX: number, maxY: number, count: number, perCell = 2) {
    const width = Math.max(maxX - minX, 1e-300);
    const height = Math.max(maxY - minY, 1e-300);
    const target = Math.max(1, Math.ceil(count / perCell));
    const cols = Math.min(1024, Math.max(1, Math.round(Math.sqrt((target * width) / height))));
    const rows = Math.min(1024, Math.max(1, Math.ceil(target / cols)));
    this.x0 = minX;
    this.y0 = minY;
    this.cols = cols;
    this.rows = rows;
    this.cw = width / cols;
    this.ch = height / rows;
    this.cells = new Array(cols * rows);
    for (let i = 0; i < this.cells.length; i++) this.cells[i] = [];
  }

  col(x: number): number {
    const c = Math.floor((x - this.x0) / this.cw);
    return c < 0 ? 0 : c >= this.cols ? this.cols - 1 : c;
  }

  row(y: number): number {
    const r = Math.floor((y - this.y0) / this.ch);
    return r < 0 ? 0 : r >= this.rows ? this.rows - 1 : r;
  }
}

interface Boundary {
  from: number[];
  to: number[];
}

/**
 * Evaluates every predicate over the arrangement of the inputs. Each result is
 * a list of loops with the predicate's area on their left; null when the
 * boundary of some predicate cannot be closed.
 */
export function arrangementBoolean(
  inputs: ArrangementInput[],
  predicates: ArrangementPredicate[],
): ArrangementLoop[][] | null {
  const empty = (): ArrangementLoop[][] => predicates.map(() => []);
  const D = arrangementExtent(inputs);
  if (!(D > 0)) return empty();
  const w = D * ARRANGEMENT_WELD_FACTOR;
  const w2 = w * w;
  const nIn = inputs.length;
  const weld = new NodeWeld(w);

  // Welding: directed input edges between node indices.
  const ea: number[] = [];
  const eb: number[] = [];
  const eIn: number[] = [];
  for (let k = 0; k < nIn; k++) {
    for (const loop of inputs[k]) {
      const ids: number[] = [];
      for (const p of loop) {
        const id = weld.idOfXY(p.x, p.y);
        if (ids.length === 0 || ids[ids.length - 1] !== id) ids.push(id);
      }
      while (ids.length > 1 && ids[ids.length - 1] === ids[0]) ids.pop();
      if (ids.length < 2) continue;
      for (let i = 0; i < ids.length; i++) {
        ea.push(ids[i]);
        eb.push(ids[(i + 1) % ids.length]);
        eIn.push(k);
      }
    }
  }
  const nE = ea.length;
  if (nE === 0) return empty();
  const X = weld.xs;
  const Y = weld.ys;

  // Splitting. Candidate pairs come from a grid and are handled in index
  // order, so node numbering does not depend on the grid.
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (let i = 0; i < X.length; i++) {
    if (X[i] < minX) minX = X[i];
    if (X[i] > maxX) maxX = X[i];
    if (Y[i] < minY) minY = Y[i];
    if (Y[i] > maxY) maxY = Y[i];
  }
  minX -= 2 * w;
  minY -= 2 * w;
  maxX += 2 * w;
  maxY += 2 * w;
  const bx0 = new Float64Array(nE);
  const by0 = new Float64Array(nE);
  const bx1 = new Float64Array(nE);
  const by1 = new Float64Array(nE);
  for (let e = 0; e < nE; e++) {
    const a = ea[e];
    const b = eb[e];
    bx0[e] = Math.min(X[a], X[b]);
    bx1[e] = Math.max(X[a], X[b]);
    by0[e] = Math.min(Y[a], Y[b]);
    by1[e] = Math.max(Y[a], Y[b]);
  }
  const pairGrid = new EdgeGrid(minX, minY, maxX, maxY, nE);
  const half = w / 2;
  const c0 = new Int32Array(nE);
  const r0 = new Int32Array(nE);
  for (let e = 0; e < nE; e++) {
    const ca = pairGrid.col(bx0[e] - half);
    const cb = pairGrid.col(bx1[e] + half);
    const ra = pairGrid.row(by0[e] - half);
    const rb = pairGrid.row(by1[e] + half);
    c0[e] = ca;
    r0[e] = ra;
    for (let r = ra; r <= rb; r++) {
      for (let c = ca; c <= cb; c++) pairGrid.cells[r * pairGrid.cols + c].push(e);
    }
  }
  const pairs: number[] = [];
  for (let r = 0; r < pairGrid.rows; r++) {
    for (let c = 0; c < pairGrid.cols; c++) {
      const cell = pairGrid.cells[r * pairGrid.cols + c];
      for (let i = 0; i < cell.length; i++) {
        const e = cell[i];
        for (let j = i + 1; j < cell.length; j++) {
          const f = cell[j];
          if (Math.max(c0[e], c0[f]) !== c || Math.max(r0[e], r0[f]) !== r) continue;
          if (
            bx0[e] > bx1[f] + w ||
            bx0[f] > bx1[e] + w ||
            by0[e] > by1[f] + w ||
            by0[f] > by1[e] + w
          )
            continue;
          pairs.push(e < f ? e * nE + f : f * nE + e);
        }
      }
    }
  }
  const pairKeys = Float64Array.from(pairs).sort();

  const splitT: number[][] = new Array(nE);
  const splitN: number[][] = new Array(nE);
  const offer = (e: number, node: number): void => {
    const a = ea[e];
    const b = eb[e];
    if (node === a || node === b) return;
    const dx = X[b] - X[a];
    const dy = Y[b] - Y[a];
    const l2 = dx * dx + dy * dy;
    if (l2 <= 0) return;
    const px = X[node] - X[a];
    const py = Y[node] - Y[a];
    const t = (px * dx + py * dy) / l2;
    if (!(t > 0 && t < 1)) return;
    const cr = px * dy - py * dx;
    if ((cr * cr) / l2 > w2) return;
    (splitT[e] ??= []).push(t);
    (splitN[e] ??= []).push(node);
  };
  for (const key of pairKeys) {
    const e = Math.floor(key / nE);
    const f = key - e * nE;
    const a1 = ea[e];
    const b1 = eb[e];
    const a2 = ea[f];
    const b2 = eb[f];
    offer(e, a2);
    offer(e, b2);
    offer(f, a1);
    offer(f, b1);
    if (a1 === a2 || a1 === b2 || b1 === a2 || b1 === b2) continue;
    const d1x = X[b1] - X[a1];
    const d1y = Y[b1] - Y[a1];
    const d2x = X[b2] - X[a2];
    const d2y = Y[b2] - Y[a2];
    const den = d1x * d2y - d1y * d2x;
    if (!(Math.abs(den) > 1e-30)) continue;
    const ox = X[a2] - X[a1];
    const oy = Y[a2] - Y[a1];
    const t = (ox * d2y - oy * d2x) / den;
    const s = (ox * d1y - oy * d1x) / den;
    if (t < 0 || t > 1 || s < 0 || s > 1) continue;
    const node = weld.idOfXY(X[a1] + d1x * t, Y[a1] + d1y * t);
    offer(e, node);
    offer(f, node);
  }

  // Cutting into undirected arrangement edges with per-input parities.
  const nodeCount = X.length;
  const edgeIndex = new Map<number, number>();
  const ga: number[] = [];
  const gb: number[] = [];
  const parity: number[] = [];
  const addPiece = (p: number, q: number, k: number): void => {
    if (p === q) return;
    const lo = p < q ? p : q;
    const hi = p < q ? q : p;
    const key = lo * nodeCount + hi;
    let idx = edgeIndex.get(key);
    if (idx === undefined) {
      idx = ga.length;
      edgeIndex.set(key, idx);
      ga.push(lo);
      gb.push(hi);
      for (let i = 0; i < nIn; i++) parity.push(0);
    }
    parity[idx * nIn + k] ^= 1;
  };
  for (let e = 0; e < nE; e++) {
    const ts = splitT[e];
    if (!ts) {
      addPiece(ea[e], eb[e], eIn[e]);
      continue;
    }
    const ns = splitN[e];
    const order = ts.map((_, i) => i).sort((i, j) => ts[i] - ts[j]);
    let prev = ea[e];
    for (const i of order) {
      const n = ns[i];
      if (n === prev) continue;
      addPiece(prev, n, eIn[e]);
      prev = n;
    }
    addPiece(prev, eb[e], eIn[e]);
  }
  const edges: number[] = [];
  for (let i = 0; i < ga.length; i++) {
    let any = false;
    for (let k = 0; k < nIn; k++) if (parity[i * nIn + k]) any = true;
    if (any) edges.push(i);
  }
  const nG = edges.length;

  // Flat copies of the remaining edges for the probe loop.
  const pax = new Float64Array(nG);
  const pay = new Float64Array(nG);
  const pbx = new Float64Array(nG);
  const pby = new Float64Array(nG);
  // Per-input flags of an edge as a bit mask when the inputs fit in one.
  const useMask = nIn <= 30;
  const mask = new Int32Array(nG);
  for (let j = 0; j < nG; j++) {
    const g = edges[j];
    pax[j] = X[ga[g]];
    pay[j] = Y[ga[g]];
    pbx[j] = X[gb[g]];
    pby[j] = Y[gb[g]];
    if (useMask) {
      let m = 0;
      for (let k = 0; k < nIn; k++) if (parity[g * nIn + k]) m |= 1 << k;
      mask[j] = m;
    }
  }

  // Probe grid over the remaining edges: flat cell lists (start offsets and items).
  const probeGrid = new EdgeGrid(minX, minY, maxX, maxY, nG, PROBE_EDGES_PER_CELL);
  const G = probeGrid;
  const cellCount = new Int32Array(G.cols * G.rows + 1);
  const ec0 = new Int32Array(nG);
  const ec1 = new Int32Array(nG);
  const er0 = new Int32Array(nG);
  const er1 = new Int32Array(nG);
  for (let j = 0; j < nG; j++) {
    ec0[j] = G.col(Math.min(pax[j], pbx[j]) - w);
    ec1[j] = G.col(Math.max(pax[j], pbx[j]) + w);
    er0[j] = G.row(Math.min(pay[j], pby[j]) - w);
    er1[j] = G.row(Math.max(pay[j], pby[j]) + w);
    for (let r = er0[j]; r <= er1[j]; r++)
      for (let c = ec0[j]; c <= ec1[j]; c++) cellCount[r * G.cols + c + 1]++;
  }
  for (let i = 1; i < cellCount.length; i++) cellCount[i] += cellCount[i - 1];
  const cellItems = new Int32Array(cellCount[cellCount.length - 1]);
  const fillPos = cellCount.slice(0, cellCount.length - 1);
  for (let j = 0; j < nG; j++) {
    for (let r = er0[j]; r <= er1[j]; r++)
      for (let c = ec0[j]; c <= ec1[j]; c++) cellItems[fillPos[r * G.cols + c]++] = j;
  }

  const stamp = new Int32Array(nG).fill(-1);
  let probeId = 0;
  const par = new Uint8Array(nIn);
  const left = new Array<boolean>(nIn);
  const right = new Array<boolean>(nIn);
  const boundaries: Boundary[] = predicates.map(() => ({ from: [], to: [] }));
  const unclassified: number[] = [];

  // Probe state shared by the scans below.
  let sx = 0;
  let sy = 0;
  let dx = 0;
  let dy = 0;
  let self = -1;
  let parMask = 0;
  let ambiguous = false;

  const toggle = (j: number): void => {
    if (useMask) parMask ^= mask[j];
    else {
      const g = edges[j];
      for (let k = 0; k < nIn; k++) if (parity[g * nIn + k]) par[k] ^= 1;
    }
  };

  // Marks the probe ambiguous when an edge of the cell crosses it within w of its start.
  const nearCell = (cell: number, id: number): void => {
    const end = cellCount[cell + 1];
    for (let q = cellCount[cell]; q < end && !ambiguous; q++) {
      const j = cellItems[q];
      if (j === self || stamp[j] === id) continue;
      stamp[j] = id;
      const ax = pax[j] - sx;
      const ay = pay[j] - sy;
      const bx = pbx[j] - sx;
      const by = pby[j] - sy;
      if (dx * ay - dy * ax > 0 === dx * by - dy * bx > 0) continue;
      const ex = bx - ax;
      const ey = by - ay;
      const den = dx * ey - dy * ex;
      if (den === 0) continue;
      const t = (ax * ey - ay * ex) / den;
      if (t > -w && t < w) ambiguous = true;
    }
  };

  // Crossing parity along an axis ray from the start: +x or -x (axis 0), +y or -y (axis 1).
  // In exact arithmetic every half-line from the start has the parity of the probe; an axis
  // ray needs only one row or column of cells. Crossings within w of the start count as
  // ambiguous, like those of the probe itself.
  const axisCell = (cell: number, id: number, axis: number, sign: number): void => {
    const end = cellCount[cell + 1];
    for (let q = cellCount[cell]; q < end && !ambiguous; q++) {
      const j = cellItems[q];
      if (j === self || stamp[j] === id) continue;
      stamp[j] = id;
      let t: number;
      if (axis === 0) {
        const ay = pay[j];
        const by = pby[j];
        if (ay > sy === by > sy) continue;
        t = (pax[j] + ((sy - ay) * (pbx[j] - pax[j])) / (by - ay) - sx) * sign;
      } else {
        const ax = pax[j];
        const bx = pbx[j];
        if (ax > sx === bx > sx) continue;
        t = (pay[j] + ((sx - ax) * (pby[j] - pay[j])) / (bx - ax) - sy) * sign;
      }
      if (t <= -w) continue;
      if (t < w) {
        ambiguous = true;
        return;
      }
      toggle(j);
    }
  };

  // Runs one probe; false when it is ambiguous. The probe starts on the left of its edge
  // and so does the axis ray (the axis closest to the edge's left normal nx, ny).
  const runProbe = (nx: number, ny: number): boolean => {
    par.fill(0);
    parMask = 0;
    ambiguous = false;
    const c0 = G.col(sx - w);
    const c1 = G.col(sx + w);
    const r0 = G.row(sy - w);
    const r1 = G.row(sy + w);
    let id = probeId++;
    for (let r = r0; r <= r1 && !ambiguous; r++)
      for (let c = c0; c <= c1 && !ambiguous; c++) nearCell(r * G.cols + c, id);
    if (ambiguous) return false;
    id = probeId++;
    if (Math.abs(nx) >= Math.abs(ny)) {
      const sign = nx >= 0 ? 1 : -1;
      const r = G.row(sy);
      if (sign > 0)
        for (let c = G.col(sx - 2 * w); c < G.cols && !ambiguous; c++)
          axisCell(r * G.cols + c, id, 0, 1);
      else
        for (let c = G.col(sx + 2 * w); c >= 0 && !ambiguous; c--)
          axisCell(r * G.cols + c, id, 0, -1);
    } else {
      const sign = ny >= 0 ? 1 : -1;
      const c = G.col(sx);
      if (sign > 0)
        for (let r = G.row(sy - 2 * w); r < G.rows && !ambiguous; r++)
          axisCell(r * G.cols + c, id, 1, 1);
      else
        for (let r = G.row(sy + 2 * w); r >= 0 && !ambiguous; r--)
          axisCell(r * G.cols + c, id, 1, -1);
    }
    if (useMask) for (let k = 0; k < nIn; k++) par[k] = (parMask >> k) & 1;
    return !ambiguous;
  };

  for (let j = 0; j < nG; j++) {
    const g = edges[j];
    const a = ga[g];
    const b = gb[g];
    const ex = X[b] - X[a];
    const ey = Y[b] - Y[a];
    const len = Math.hypot(ex, ey);
    if (!(len > 0)) continue;
    const nx = -ey / len;
    const ny = ex / len;
    let classified = false;
    for (const [fraction, angle] of ARRANGEMENT_PROBES) {
      const c = Math.cos(angle);
      const s = Math.sin(angle);
      dx = nx * c - ny * s;
      dy = nx * s + ny * c;
      sx = X[a] + ex * fraction;
      sy = Y[a] + ey * fraction;
      self = j;
      if (!runProbe(nx, ny)) continue;
      // Both the probe and the axis ray start on the edge's left: p holds there, q on the right.
      for (let k = 0; k < nIn; k++) {
        const p = par[k] === 1;
        left[k] = p;
        right[k] = parity[g * nIn + k] ? !p : p;
      }
      for (let i = 0; i < predicates.length; i++) {
        const l = predicates[i](left);
        const r = predicates[i](right);
        if (l === r) continue;
        if (l) {
          boundaries[i].from.push(a);
          boundaries[i].to.push(b);
        } else {
          boundaries[i].from.push(b);
          boundaries[i].to.push(a);
        }
      }
      classified = true;
      break;
    }
    if (!classified) unclassified.push(g);
  }

  const results: ArrangementLoop[][] = [];
  for (const bd of boundaries) {
    if (!balanceBoundary(bd, unclassified, ga, gb, X, Y, 4 * w)) return null;
    results.push(walkArrangementLoops(bd.from, bd.to, X, Y));
  }
  return results;
}

function balanceBoundary(
  bd: Boundary,
  unclassified: number[],
  ga: number[],
  gb: number[],
  X: number[],
  Y: number[],
  reach: number,
): boolean {
  // Balances by node, with the nodes in order of first appearance.
  const balanceOf = new Int32Array(X.length);
  const seenNode = new Uint8Array(X.length);
  const order: number[] = [];
  const bump = (n: number, d: number): void => {
    if (!seenNode[n]) {
      seenNode[n] = 1;
      order.push(n);
    }
    balanceOf[n] += d;
  };
  for (let i = 0; i < bd.from.length; i++) {
    bump(bd.from[i], 1);
    bump(bd.to[i], -1);
  }
  const firstNegative = (): number => {
    for (const n of order) if (balanceOf[n] < 0) return n;
    return -1;
  };
  if (unclassified.length > 0) {
    const used = new Set<number>();
    const adj = new Map<number, number[]>();
    for (const g of unclassified) {
      (adj.get(ga[g]) ?? adj.set(ga[g], []).get(ga[g])!).push(g);
      (adj.get(gb[g]) ?? adj.set(gb[g], []).get(gb[g])!).push(g);
    }
    for (;;) {
      const J = firstNegative();
      if (J < 0) break;
      const via = new Map<number, number>();
      const prev = new Map<number, number>();
      const seen = new Set<number>([J]);
      const queue = [J];
      let M = -1;
      for (let qi = 0; qi < queue.length && M < 0; qi++) {
        const n = queue[qi];
        for (const g of adj.get(n) ?? []) {
          if (used.has(g)) continue;
          const o = ga[g] === n ? gb[g] : ga[g];
          if (seen.has(o)) continue;
          seen.add(o);
          via.set(o, g);
          prev.set(o, n);
          if (balanceOf[o] > 0) {
            M = o;
            break;
          }
          queue.push(o);
        }
      }
      if (M < 0) break;
      const path: number[] = [];
      for (let n = M; n !== J; n = prev.get(n)!) path.push(n);
      path.push(J);
      path.reverse();
      for (let i = 0; i + 1 < path.length; i++) {
        bd.from.push(path[i]);
        bd.to.push(path[i + 1]);
        used.add(via.get(path[i + 1])!);
      }
      bump(J, 1);
      bump(M, -1);
    }
  }
  const negatives: number[] = [];
  const positives: number[] = [];
  for (const n of order) {
    const v = balanceOf[n];
    for (let i = 0; i < -v; i++) negatives.push(n);
    for (let i = 0; i < v; i++) positives.push(n);
  }
  const taken = new Uint8Array(positives.length);
  const reach2 = reach * reach;
  for (const n of negatives) {
    let best = -1;
    let bestD = Infinity;
    for (let i = 0; i < positives.length; i++) {
      if (taken[i]) continue;
      const dx = X[positives[i]] - X[n];
      const dy = Y[positives[i]] - Y[n];
      const d = dx * dx + dy * dy;
      if (d <= reach2 && d < bestD) {
        bestD = d;
        best = i;
      }
    }
    if (best < 0) return false;
    taken[best] = 1;
    bd.from.push(n);
    bd.to.push(positives[best]);
  }
  return true;
}

/** Links directed boundary edges into loops, always taking the leftmost turn. */
export function walkArrangementLoops(
  from: number[],
  to: number[],
  X: number[],
  Y: number[],
): ArrangementLoop[] {
  const n = from.length;
  const nodeCount = X.length;
  // Outgoing edges per node in insertion order (compressed rows).
  const start = new Int32Array(nodeCount + 1);
  for (let e = 0; e < n; e++) start[from[e] + 1]++;
  for (let i = 0; i < nodeCount; i++) start[i + 1] += start[i];
  const outEdges = new Int32Array(n);
  const fill = start.slice(0, nodeCount);
  for (let e = 0; e < n; e++) outEdges[fill[from[e]]++] = e;
  const angle = new Float64Array(n);
  for (let e = 0; e < n; e++) angle[e] = Math.atan2(Y[to[e]] - Y[from[e]], X[to[e]] - X[from[e]]);
  const used = new Uint8Array(n);
  const loops: ArrangementLoop[] = [];
  const TWO_PI = 2 * Math.PI;
  for (let first = 0; first < n; first++) {
    if (used[first]) continue;
    used[first] = 1;
    const nodes = [from[first]];
    let cur = first;
    let closed = false;
    for (;;) {
      const head = to[cur];
      const back = from[cur];
      const s0 = start[head];
      const s1 = start[head + 1];
      let hasOther = false;
      for (let q = s0; q < s1; q++) {
        const e = outEdges[q];
        if (to[e] !== back && (!used[e] || e === first)) {
          hasOther = true;
          break;
        }
      }
      let best = -1;
      let bestTurn = Infinity;
      for (let q = s0; q < s1; q++) {
        const e = outEdges[q];
        if (used[e] && e !== first) continue;
        if (to[e] === back && hasOther) continue;
        let turn = angle[cur] + Math.PI - angle[e];
        turn = turn - TWO_PI * Math.floor(turn / TWO_PI);
        if (turn <= 0) turn += TWO_PI;
        if (turn > TWO_PI) turn -= TWO_PI;
        if (turn < bestTurn) {
          bestTurn = turn;
          best = e;
        }
      }
      if (best < 0) break;
      if (best === first) {
        closed = true;
        break;
      }
      used[best] = 1;
      nodes.push(from[best]);
      cur = best;
    }
    if (closed && nodes.length >= 3) loops.push(nodes.map((i) => makeVec2(X[i], Y[i])));
  }
  return loops;
}
