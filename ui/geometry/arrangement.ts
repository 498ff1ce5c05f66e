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

/** Weld distance as a fraction of the data's diagonal. */
export const ARRANGEMENT_WELD_FACTOR = 1e-6;

export function booleanPredicate(op: string): ArrangementPredicate {
  if (op === 'union') return (f) => !!f[0] || !!f[1];
  if (op === 'intersection') return (f) => !!f[0] && !!f[1];
  return (f) => !!f[0] && !f[1];
}

export interface ArrangementEdge {
  a: number;
  b: number;
  flags: boolean[];
}

/** Grid of node positions keyed by integer cells of the weld distance. */
export class NodeWeld {
  readonly size: number;
  readonly grid = new Map<number, Map<number, number[]>>();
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
    for (let dx = -1; dx <= 1; dx++) {
      const col = this.grid.get(cx + dx);
      if (!col) continue;
      for (let dy = -1; dy <= 1; dy++) {
        const cell = col.get(cy + dy);
        if (!cell) continue;
        for (const id of cell) {
          const ex = this.xs[id] - x;
          const ey = this.ys[id] - y;
          if (ex * ex + ey * ey <= w2) return id;
        }
      }
    }
    const id = this.points.length;
    this.points.push(makeVec2(x, y));
    this.xs.push(x);
    this.ys.push(y);
    let col = this.grid.get(cx);
    if (!col) {
      col = new Map();
      this.grid.set(cx, col);
    }
    let cell = col.get(cy);
    if (!cell) {
      cell = [];
      col.set(cy, cell);
    }
    cell.push(id);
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

  constructor(minX: number, minY: number, maxX: number, maxY: number, count: number) {
    const width = Math.max(maxX - minX, 1e-300);
    const height = Math.max(maxY - minY, 1e-300);
    const target = Math.max(1, Math.ceil(count / 2));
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
          if (bx0[e] > bx1[f] + w || bx0[f] > bx1[e] + w || by0[e] > by1[f] + w || by0[f] > by1[e] + w) continue;
          pairs.push(e < f ? e * nE + f : f * nE + e);
        }
      }
    }
  }
  pairs.sort((p, q) => p - q);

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
  for (const key of pairs) {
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

  // Probe grid over the remaining edges.
  const probeGrid = new EdgeGrid(minX, minY, maxX, maxY, nG);
  for (let j = 0; j < nG; j++) {
    const g = edges[j];
    const ax = X[ga[g]];
    const ay = Y[ga[g]];
    const bx = X[gb[g]];
    const by = Y[gb[g]];
    const ca = probeGrid.col(Math.min(ax, bx) - w);
    const cb = probeGrid.col(Math.max(ax, bx) + w);
    const ra = probeGrid.row(Math.min(ay, by) - w);
    const rb = probeGrid.row(Math.max(ay, by) + w);
    for (let r = ra; r <= rb; r++) {
      for (let c = ca; c <= cb; c++) probeGrid.cells[r * probeGrid.cols + c].push(j);
    }
  }
  const stamp = new Int32Array(nG).fill(-1);
  let probeId = 0;
  const par = new Uint8Array(nIn);
  const left = new Array<boolean>(nIn);
  const right = new Array<boolean>(nIn);
  const boundaries: Boundary[] = predicates.map(() => ({ from: [], to: [] }));
  const unclassified: number[] = [];

  // Returns the crossing state of one probe: false when ambiguous.
  const runProbe = (self: number, sx: number, sy: number, dx: number, dy: number): boolean => {
    par.fill(0);
    const id = probeId++;
    let ambiguous = false;
    const test = (j: number): void => {
      if (j === self || stamp[j] === id) return;
      stamp[j] = id;
      const g = edges[j];
      const ax = X[ga[g]] - sx;
      const ay = Y[ga[g]] - sy;
      const bx = X[gb[g]] - sx;
      const by = Y[gb[g]] - sy;
      const sa = dx * ay - dy * ax > 0;
      const sb = dx * by - dy * bx > 0;
      if (sa === sb) return;
      // Distance along the probe where the edge's line crosses it.
      const ex = bx - ax;
      const ey = by - ay;
      const den = dx * ey - dy * ex;
      if (den === 0) return;
      const t = (ax * ey - ay * ex) / den;
      if (t <= -w) return;
      if (t < w) {
        ambiguous = true;
        return;
      }
      for (let k = 0; k < nIn; k++) if (parity[g * nIn + k]) par[k] ^= 1;
    };
    // Walk the grid cells along the probe, from just behind its start to the grid's border.
    const G = probeGrid;
    const tBack = -2 * w;
    let tEnd = Infinity;
    if (dx > 0) tEnd = Math.min(tEnd, (maxX - sx) / dx);
    else if (dx < 0) tEnd = Math.min(tEnd, (minX - sx) / dx);
    if (dy > 0) tEnd = Math.min(tEnd, (maxY - sy) / dy);
    else if (dy < 0) tEnd = Math.min(tEnd, (minY - sy) / dy);
    if (!(tEnd > tBack)) tEnd = tBack;
    const m = w;
    if (Math.abs(dx) >= Math.abs(dy)) {
      const xa = sx + dx * tBack;
      const xb = sx + dx * tEnd;
      const ca = G.col(Math.min(xa, xb) - m);
      const cb = G.col(Math.max(xa, xb) + m);
      for (let c = ca; c <= cb && !ambiguous; c++) {
        const cx0 = G.x0 + c * G.cw - m;
        const cx1 = cx0 + G.cw + 2 * m;
        let t0 = (cx0 - sx) / dx;
        let t1 = (cx1 - sx) / dx;
        if (t0 > t1) [t0, t1] = [t1, t0];
        t0 = Math.max(t0, tBack);
        t1 = Math.min(t1, tEnd);
        if (t0 > t1) continue;
        const ya = sy + dy * t0;
        const yb = sy + dy * t1;
        const ra = G.row(Math.min(ya, yb) - m);
        const rb = G.row(Math.max(ya, yb) + m);
        for (let r = ra; r <= rb; r++) {
          for (const j of G.cells[r * G.cols + c]) test(j);
        }
      }
    } else {
      const ya = sy + dy * tBack;
      const yb = sy + dy * tEnd;
      const ra = G.row(Math.min(ya, yb) - m);
      const rb = G.row(Math.max(ya, yb) + m);
      for (let r = ra; r <= rb && !ambiguous; r++) {
        const cy0 = G.y0 + r * G.ch - m;
        const cy1 = cy0 + G.ch + 2 * m;
        let t0 = (cy0 - sy) / dy;
        let t1 = (cy1 - sy) / dy;
        if (t0 > t1) [t0, t1] = [t1, t0];
        t0 = Math.max(t0, tBack);
        t1 = Math.min(t1, tEnd);
        if (t0 > t1) continue;
        const xa = sx + dx * t0;
        const xb = sx + dx * t1;
        const ca = G.col(Math.min(xa, xb) - m);
        const cb = G.col(Math.max(xa, xb) + m);
        for (let c = ca; c <= cb; c++) {
          for (const j of G.cells[r * G.cols + c]) test(j);
        }
      }
    }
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
      const dx = nx * c - ny * s;
      const dy = nx * s + ny * c;
      if (!runProbe(j, X[a] + ex * fraction, Y[a] + ey * fraction, dx, dy)) continue;
      const probeLeft = dx * nx + dy * ny > 0;
      for (let k = 0; k < nIn; k++) {
        const p = par[k] === 1;
        const q = parity[g * nIn + k] ? !p : p;
        left[k] = probeLeft ? p : q;
        right[k] = probeLeft ? q : p;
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
  const balance = new Map<number, number>();
  const bump = (n: number, d: number): void => {
    balance.set(n, (balance.get(n) ?? 0) + d);
  };
  for (let i = 0; i < bd.from.length; i++) {
    bump(bd.from[i], 1);
    bump(bd.to[i], -1);
  }
  const firstNegative = (): number => {
    for (const [n, v] of balance) if (v < 0) return n;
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
          if ((balance.get(o) ?? 0) > 0) {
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
  for (const [n, v] of balance) {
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
export function walkArrangementLoops(from: number[], to: number[], X: number[], Y: number[]): ArrangementLoop[] {
  const n = from.length;
  const out = new Map<number, number[]>();
  for (let e = 0; e < n; e++) {
    let list = out.get(from[e]);
    if (!list) {
      list = [];
      out.set(from[e], list);
    }
    list.push(e);
  }
  const angle = new Float64Array(n);
  for (let e = 0; e < n; e++) angle[e] = Math.atan2(Y[to[e]] - Y[from[e]], X[to[e]] - X[from[e]]);
  const used = new Uint8Array(n);
  const loops: ArrangementLoop[] = [];
  const TWO_PI = 2 * Math.PI;
  for (let start = 0; start < n; start++) {
    if (used[start]) continue;
    used[start] = 1;
    const nodes = [from[start]];
    let cur = start;
    let closed = false;
    for (;;) {
      const head = to[cur];
      const cands = out.get(head) ?? [];
      let best = -1;
      let bestTurn = Infinity;
      const hasOther = cands.some((e) => to[e] !== from[cur] && (!used[e] || e === start));
      for (const e of cands) {
        if (used[e] && e !== start) continue;
        if (to[e] === from[cur] && hasOther) continue;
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
      if (best === start) {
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
