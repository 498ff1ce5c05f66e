// The second stage of the arrangement booleans: every arrangement edge learns
// which inputs' areas lie on its two sides by counting crossings along a probe
// that starts beside it, and joins the boundary of each predicate whose value
// differs between its sides.

import { EdgeGrid, type ArrangementEdges, type NodeBounds } from './arrangement-edges';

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

/** Directed boundary edges of one predicate: from[i] to to[i], the predicate's area on the left. */
export interface Boundary {
  from: number[];
  to: number[];
}

export interface EdgeSides {
  /** One boundary per predicate. */
  boundaries: Boundary[];
  /** Arrangement edges for which every probe was ambiguous. */
  unclassified: number[];
}

/**
 * The kept arrangement edges in a uniform grid with flat cell lists, and the state
 * of the probe being run: its start, direction and the edge it belongs to, and the
 * crossing parity per input it has counted.
 */
class ProbeScan {
  readonly w: number;
  readonly nIn: number;
  readonly kept: number[];
  readonly parity: number[];
  // flat copies of the kept edges: edge j runs from (pax, pay) to (pbx, pby)
  readonly pax: Float64Array;
  readonly pay: Float64Array;
  readonly pbx: Float64Array;
  readonly pby: Float64Array;
  /** Per-input flags of an edge as a bit mask when the inputs fit in one. */
  readonly useMask: boolean;
  readonly mask: Int32Array;
  readonly grid: EdgeGrid;
  /** Cell c's edges are cellItems[cellStart[c]] up to cellItems[cellStart[c + 1]]. */
  readonly cellStart: Int32Array;
  readonly cellItems: Int32Array;
  /** The last scan that looked at an edge, so that each scan sees an edge once. */
  readonly stamp: Int32Array;
  scanId = 0;

  // the probe being run
  sx = 0;
  sy = 0;
  dx = 0;
  dy = 0;
  self = -1;
  readonly par: Uint8Array;
  parMask = 0;
  ambiguous = false;

  constructor(
    edges: ArrangementEdges,
    X: readonly number[],
    Y: readonly number[],
    bounds: NodeBounds,
    w: number,
    nIn: number,
  ) {
    const kept = edges.kept;
    const nG = kept.length;
    this.w = w;
    this.nIn = nIn;
    this.kept = kept;
    this.parity = edges.parity;
    this.pax = new Float64Array(nG);
    this.pay = new Float64Array(nG);
    this.pbx = new Float64Array(nG);
    this.pby = new Float64Array(nG);
    this.useMask = nIn <= 30;
    this.mask = new Int32Array(nG);
    const parity = edges.parity;
    for (let j = 0; j < nG; j++) {
      const g = kept[j];
      this.pax[j] = X[edges.a[g]];
      this.pay[j] = Y[edges.a[g]];
      this.pbx[j] = X[edges.b[g]];
      this.pby[j] = Y[edges.b[g]];
      if (this.useMask) {
        let m = 0;
        for (let k = 0; k < nIn; k++) if (parity[g * nIn + k]) m |= 1 << k;
        this.mask[j] = m;
      }
    }
    this.grid = new EdgeGrid(bounds, nG, PROBE_EDGES_PER_CELL);
    [this.cellStart, this.cellItems] = this.cellLists();
    this.stamp = new Int32Array(nG).fill(-1);
    this.par = new Uint8Array(nIn);
  }

  /** Every kept edge in each cell its box grown by w meets. */
  private cellLists(): [Int32Array, Int32Array] {
    const G = this.grid;
    const w = this.w;
    const { pax, pay, pbx, pby } = this;
    const nG = pax.length;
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
    return [cellCount, cellItems];
  }

  toggle(j: number): void {
    if (this.useMask) this.parMask ^= this.mask[j];
    else {
      const g = this.kept[j];
      const nIn = this.nIn;
      for (let k = 0; k < nIn; k++) if (this.parity[g * nIn + k]) this.par[k] ^= 1;
    }
  }

  /** Marks the probe ambiguous when an edge of the cell crosses it within w of its start. */
  nearCell(cell: number, id: number): void {
    const { cellStart, cellItems, stamp, pax, pay, pbx, pby, sx, sy, dx, dy, self, w } = this;
    const end = cellStart[cell + 1];
    for (let q = cellStart[cell]; q < end && !this.ambiguous; q++) {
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
      if (t > -w && t < w) this.ambiguous = true;
    }
  }

  /**
   * Crossing parity along an axis ray from the start: +x or -x (axis 0), +y or -y (axis 1).
   * In exact arithmetic every half-line from the start has the parity of the probe; an axis
   * ray needs only one row or column of cells. Crossings within w of the start count as
   * ambiguous, like those of the probe itself.
   */
  axisCell(cell: number, id: number, axis: number, sign: number): void {
    const { cellStart, cellItems, stamp, pax, pay, pbx, pby, sx, sy, self, w } = this;
    const end = cellStart[cell + 1];
    for (let q = cellStart[cell]; q < end && !this.ambiguous; q++) {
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
        this.ambiguous = true;
        return;
      }
      this.toggle(j);
    }
  }

  /**
   * Runs the probe set up in sx, sy, dx, dy and self; false when it is ambiguous. The
   * probe starts on the left of its edge and so does the axis ray (the axis closest to
   * the edge's left normal nx, ny). The parities end up in par.
   */
  run(nx: number, ny: number): boolean {
    const G = this.grid;
    const w = this.w;
    const { sx, sy } = this;
    this.par.fill(0);
    this.parMask = 0;
    this.ambiguous = false;
    const c0 = G.col(sx - w);
    const c1 = G.col(sx + w);
    const r0 = G.row(sy - w);
    const r1 = G.row(sy + w);
    let id = this.scanId++;
    for (let r = r0; r <= r1 && !this.ambiguous; r++)
      for (let c = c0; c <= c1 && !this.ambiguous; c++) this.nearCell(r * G.cols + c, id);
    if (this.ambiguous) return false;
    id = this.scanId++;
    if (Math.abs(nx) >= Math.abs(ny)) {
      const sign = nx >= 0 ? 1 : -1;
      const r = G.row(sy);
      if (sign > 0)
        for (let c = G.col(sx - 2 * w); c < G.cols && !this.ambiguous; c++)
          this.axisCell(r * G.cols + c, id, 0, 1);
      else
        for (let c = G.col(sx + 2 * w); c >= 0 && !this.ambiguous; c--)
          this.axisCell(r * G.cols + c, id, 0, -1);
    } else {
      const sign = ny >= 0 ? 1 : -1;
      const c = G.col(sx);
      if (sign > 0)
        for (let r = G.row(sy - 2 * w); r < G.rows && !this.ambiguous; r++)
          this.axisCell(r * G.cols + c, id, 1, 1);
      else
        for (let r = G.row(sy + 2 * w); r >= 0 && !this.ambiguous; r--)
          this.axisCell(r * G.cols + c, id, 1, -1);
    }
    if (this.useMask) for (let k = 0; k < this.nIn; k++) this.par[k] = (this.parMask >> k) & 1;
    return !this.ambiguous;
  }
}

/**
 * Classifies both sides of every kept arrangement edge with the first probe of
 * ARRANGEMENT_PROBES that is not ambiguous, and adds the edge, directed with the
 * inside on its left, to the boundary of each predicate that differs between them.
 */
export function classifyEdgeSides(
  edges: ArrangementEdges,
  X: readonly number[],
  Y: readonly number[],
  bounds: NodeBounds,
  w: number,
  nIn: number,
  predicates: ArrangementPredicate[],
): EdgeSides {
  const { a: ga, b: gb, parity, kept } = edges;
  const scan = new ProbeScan(edges, X, Y, bounds, w, nIn);
  const par = scan.par;
  const left = new Array<boolean>(nIn);
  const right = new Array<boolean>(nIn);
  const boundaries: Boundary[] = predicates.map(() => ({ from: [], to: [] }));
  const unclassified: number[] = [];
  for (let j = 0; j < kept.length; j++) {
    const g = kept[j];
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
      scan.dx = nx * c - ny * s;
      scan.dy = nx * s + ny * c;
      scan.sx = X[a] + ex * fraction;
      scan.sy = Y[a] + ey * fraction;
      scan.self = j;
      if (!scan.run(nx, ny)) continue;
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
  return { boundaries, unclassified };
}
