// Filled areas of possibly overlapping, self-crossing loops under the non-zero
// winding rule: a scanline sweep into trapezoids (which never fails), the
// outline rings of the area, and triangles for the renderers (ear clipping of
// the exact outline when it reproduces the sweep's area, else the trapezoids).
// All tolerances derive from the extent E of the input.

import { Vec2, makeVec2 } from './vec2';
import { polygonSignedArea } from './predicates';
import {
  PolygonPath,
  bridgeHoles,
  loopsWithHoles,
  triangulate,
  type LoopWithHoles,
} from './triangulate';

export type Loop = readonly Vec2[];
export type Triangle2 = [Vec2, Vec2, Vec2];

/** A non-horizontal loop edge from its lower to its upper end; dir +1 where the loop runs upwards. */
export interface UpwardEdge {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  dir: number;
}

export interface FillSlab {
  y0: number;
  y1: number;
  count: number;
  x: Float64Array;
  dir: Int32Array;
  edge: Int32Array;
  windingAfter: Int32Array;
  edges: UpwardEdge[];
}

export interface Trapezoid {
  y0: number;
  y1: number;
  xl0: number;
  xr0: number;
  xl1: number;
  xr1: number;
}

/** Larger side of the bounding box of all loop points; 1 when there is none. */
export function fillExtent(loops: readonly Loop[]): number {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const l of loops)
    for (const p of l) {
      if (p.x < minX) minX = p.x;
      if (p.x > maxX) maxX = p.x;
      if (p.y < minY) minY = p.y;
      if (p.y > maxY) maxY = p.y;
    }
  const e = Math.max(maxX - minX, maxY - minY);
  return e > 0 && Number.isFinite(e) ? e : 1;
}

/**
 * The loops' non-horizontal edges in loop order; with `swapped` of the loops
 * with x and y exchanged, and with a band only those reaching into [lo, hi]
 * (in that order still: nothing else is made, the loops are only read).
 */
export function fillEdges(
  loops: readonly Loop[],
  eps: number,
  band?: { lo: number; hi: number },
  swapped = false,
): UpwardEdge[] {
  const out: UpwardEdge[] = [];
  const lo = band ? band.lo : -Infinity;
  const hi = band ? band.hi : Infinity;
  for (const loop of loops) {
    const n = loop.length;
    if (n < 2) continue;
    for (let i = 0; i < n; i++) {
      const a = loop[i];
      const b = loop[(i + 1) % n];
      const ax = swapped ? a.y : a.x;
      const ay = swapped ? a.x : a.y;
      const bx = swapped ? b.y : b.x;
      const by = swapped ? b.x : b.y;
      if (Math.abs(by - ay) <= eps) continue;
      if (by > ay) {
        if (by >= lo && ay <= hi) out.push({ x0: ax, y0: ay, x1: bx, y1: by, dir: 1 });
      } else if (ay >= lo && by <= hi) out.push({ x0: bx, y0: by, x1: ax, y1: ay, dir: -1 });
    }
  }
  return out;
}

export function edgeXAt(e: UpwardEdge, y: number): number {
  const dy = e.y1 - e.y0;
  if (dy === 0) return e.x0;
  return e.x0 + ((e.x1 - e.x0) * (y - e.y0)) / dy;
}

/** Stop heights: edge ends and proper crossings, sorted, near duplicates dropped. */
export function sweepStops(edges: UpwardEdge[], eps: number): number[] {
  const ys: number[] = [];
  for (const e of edges) ys.push(e.y0, e.y1);
  const n = edges.length;
  if (n >= 2) {
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    for (const e of edges) {
      minX = Math.min(minX, e.x0, e.x1);
      maxX = Math.max(maxX, e.x0, e.x1);
      minY = Math.min(minY, e.y0);
      maxY = Math.max(maxY, e.y1);
    }
    const width = maxX - minX || 1;
    const height = maxY - minY || 1;
    const g = Math.max(1, Math.ceil(n / 4));
    const cols = Math.min(2048, Math.max(1, Math.round(Math.sqrt((g * width) / height))));
    const rows = Math.min(2048, Math.max(1, Math.ceil(g / cols)));
    const cw = width / cols;
    const ch = height / rows;
    const col = (x: number): number => Math.min(cols - 1, Math.max(0, Math.floor((x - minX) / cw)));
    const row = (y: number): number => Math.min(rows - 1, Math.max(0, Math.floor((y - minY) / ch)));
    const cells = new Map<number, number[]>();
    const c0 = new Int32Array(n);
    const r0 = new Int32Array(n);
    for (let i = 0; i < n; i++) {
      const e = edges[i];
      const ca = col(Math.min(e.x0, e.x1));
      const cb = col(Math.max(e.x0, e.x1));
      const ra = row(e.y0);
      const rb = row(e.y1);
      c0[i] = ca;
      r0[i] = ra;
      for (let r = ra; r <= rb; r++)
        for (let c = ca; c <= cb; c++) {
          const k = r * cols + c;
          let list = cells.get(k);
          if (!list) cells.set(k, (list = []));
          list.push(i);
        }
    }
    for (const [k, list] of cells) {
      const r = Math.floor(k / cols);
      const c = k - r * cols;
      for (let p = 0; p < list.length; p++) {
        const i = list[p];
        const e = edges[i];
        for (let q = p + 1; q < list.length; q++) {
          const j = list[q];
          if (Math.max(c0[i], c0[j]) !== c || Math.max(r0[i], r0[j]) !== r) continue;
          const f = edges[j];
          if (e.y1 < f.y0 || f.y1 < e.y0) continue;
          const dx1 = e.x1 - e.x0;
          const dy1 = e.y1 - e.y0;
          const dx2 = f.x1 - f.x0;
          const dy2 = f.y1 - f.y0;
          const den = dx1 * dy2 - dy1 * dx2;
          if (den === 0) continue;
          const ox = f.x0 - e.x0;
          const oy = f.y0 - e.y0;
          const t = (ox * dy2 - oy * dx2) / den;
          const s = (ox * dy1 - oy * dx1) / den;
          if (!(t > 0 && t < 1 && s > 0 && s < 1)) continue;
          const y = e.y0 + dy1 * t;
          const x = e.x0 + dx1 * t;
          if (Math.hypot(x - e.x0, y - e.y0) <= eps || Math.hypot(x - e.x1, y - e.y1) <= eps)
            continue;
          ys.push(y);
        }
      }
    }
  }
  ys.sort((a, b) => a - b);
  const out: number[] = [];
  for (const y of ys) if (out.length === 0 || y - out[out.length - 1] > eps) out.push(y);
  return out;
}

export interface SweepResult {
  slabs: FillSlab[];
  eps: number;
  extent: number;
}

/**
 * Where a sweep looks: the extent its tolerances come from (that of the whole
 * input when only a band of it is swept, so that the band's slabs are the
 * whole sweep's) and the band [lo, hi] of heights to sweep.
 */
export interface SweepWindow {
  extent: number;
  lo: number;
  hi: number;
}

/** The sweep's slabs; `swapped` sweeps the loops with x and y exchanged (without copying them). */
export function sweepSlabs(
  loops: readonly Loop[],
  window?: SweepWindow,
  swapped = false,
): SweepResult {
  const extent = window ? window.extent : fillExtent(loops);
  const eps = extent * 1e-9;
  // Within a band only the edges reaching into it count; they keep their order,
  // which decides between edges at exactly the same place.
  const edges = fillEdges(loops, eps, window, swapped);
  const slabs: FillSlab[] = [];
  if (edges.length < 2) return { slabs, eps, extent };
  let stops = sweepStops(edges, eps);
  if (window) {
    const inside = stops.filter((y) => y - window.lo > eps && window.hi - y > eps);
    stops = [window.lo, ...inside, window.hi];
  }
  if (stops.length < 2) return { slabs, eps, extent };
  const order = edges.map((_, i) => i).sort((a, b) => edges[a].y0 - edges[b].y0);
  let next = 0;
  let active: number[] = [];
  const xs = new Float64Array(edges.length);
  for (let k = 0; k + 1 < stops.length; k++) {
    const y0 = stops[k];
    const y1 = stops[k + 1];
    if (y1 - y0 <= eps) continue;
    const ym = (y0 + y1) / 2;
    active = active.filter((i) => edges[i].y1 >= ym);
    while (next < order.length && edges[order[next]].y0 <= ym) {
      const i = order[next++];
      if (edges[i].y1 >= ym) active.push(i);
    }
    if (active.length < 2) continue;
    for (const i of active) xs[i] = edgeXAt(edges[i], ym);
    // Insertion sort: the order changes little from one slab to the next. Edges
    // at exactly the same place go in their input order, whatever came before.
    for (let a = 1; a < active.length; a++) {
      const v = active[a];
      const xv = xs[v];
      let b = a - 1;
      while (b >= 0 && (xs[active[b]] > xv || (xs[active[b]] === xv && active[b] > v))) {
        active[b + 1] = active[b];
        b--;
      }
      active[b + 1] = v;
    }
    const cx: number[] = [];
    const cd: number[] = [];
    const ce: number[] = [];
    const cw: number[] = [];
    let winding = 0;
    let r = 0;
    while (r < active.length) {
      const x0 = xs[active[r]];
      let s = r;
      let sum = 0;
      while (s < active.length && xs[active[s]] - x0 <= eps) {
        sum += edges[active[s]].dir;
        s++;
      }
      if (sum !== 0) {
        let rep = active[r];
        for (let q = r; q < s; q++) {
          if (Math.sign(edges[active[q]].dir) === Math.sign(sum)) {
            rep = active[q];
            break;
          }
        }
        winding += sum;
        cx.push(x0);
        cd.push(sum);
        ce.push(rep);
        cw.push(winding);
      }
      r = s;
    }
    if (cx.length >= 2) {
      slabs.push({
        y0,
        y1,
        count: cx.length,
        x: Float64Array.from(cx),
        dir: Int32Array.from(cd),
        edge: Int32Array.from(ce),
        windingAfter: Int32Array.from(cw),
        edges,
      });
    }
  }
  return { slabs, eps, extent };
}

export function slabSpans(slab: FillSlab, eps: number): Trapezoid[] {
  const out: Trapezoid[] = [];
  let i = 0;
  while (i < slab.count) {
    if (slab.windingAfter[i] === 0) {
      i++;
      continue;
    }
    let k = i;
    while (k < slab.count && slab.windingAfter[k] !== 0) k++;
    if (k >= slab.count) break;
    const l = slab.edges[slab.edge[i]];
    const r = slab.edges[slab.edge[k]];
    const t: Trapezoid = {
      y0: slab.y0,
      y1: slab.y1,
      xl0: edgeXAt(l, slab.y0),
      xr0: edgeXAt(r, slab.y0),
      xl1: edgeXAt(l, slab.y1),
      xr1: edgeXAt(r, slab.y1),
    };
    if (t.xr0 - t.xl0 > eps || t.xr1 - t.xl1 > eps) out.push(t);
    i = k + 1;
  }
  return out;
}

export function fillTrapezoids(loops: readonly Loop[]): Trapezoid[] {
  const { slabs, eps } = sweepSlabs(loops);
  const out: Trapezoid[] = [];
  for (const s of slabs) out.push(...slabSpans(s, eps));
  return out;
}

function ccwTriangle(a: Vec2, b: Vec2, c: Vec2, minArea2: number): Triangle2 | null {
  const cr = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (Math.abs(cr) <= minArea2) return null;
  return cr > 0 ? [a, b, c] : [a, c, b];
}

/** Two triangles per trapezoid of the sweep (across x where that meets fewer edges, see `fillOutline`). */
export function trapezoidTriangles(loops: readonly Loop[], axis?: 'x' | 'y'): Triangle2[] {
  const alongX = axis ? axis === 'x' : sweepsAlongX(loops);
  const E = fillExtent(loops);
  const min = E * E * 1e-18;
  const out: Triangle2[] = [];
  const at = alongX ? (x: number, y: number) => makeVec2(y, x) : makeVec2;
  for (const t of fillTrapezoids(alongX ? swapLoops(loops) : loops)) {
    const A = at(t.xl0, t.y0);
    const B = at(t.xr0, t.y0);
    const C = at(t.xr1, t.y1);
    const D = at(t.xl1, t.y1);
    const t1 = ccwTriangle(A, B, C, min);
    const t2 = ccwTriangle(A, C, D, min);
    if (t1) out.push(t1);
    if (t2) out.push(t2);
  }
  return out;
}

/** Parts of the spans of a not covered by the spans of b (both sorted, disjoint). */
export function intervalDifference(
  a: [number, number][],
  b: [number, number][],
  eps: number,
): [number, number][] {
  const out: [number, number][] = [];
  for (const [s, e] of a) {
    let parts: [number, number][] = [[s, e]];
    for (const [bs, be] of b) {
      const nextParts: [number, number][] = [];
      for (const [ps, pe] of parts) {
        if (be <= ps || bs >= pe) {
          nextParts.push([ps, pe]);
          continue;
        }
        if (bs > ps) nextParts.push([ps, bs]);
        if (be < pe) nextParts.push([be, pe]);
      }
      parts = nextParts;
    }
    for (const p of parts) if (p[1] - p[0] > eps) out.push(p);
  }
  return out;
}

export interface BoundaryPieces {
  ax: number[];
  ay: number[];
  bx: number[];
  by: number[];
}

export interface FillOutlineResult {
  rings: Vec2[][];
  area: number;
}

/** Loops with x and y exchanged (a mirror, so every orientation turns). */
function swapLoops(loops: readonly Loop[]): Vec2[][] {
  return loops.map((l) => l.map((p) => makeVec2(p.y, p.x)));
}

/**
 * How many edges a sweep line along each axis meets on average: the sum of
 * the edges' extents over the whole extent, across y (plain sweep) and x.
 */
export function sweepOverlap(loops: readonly Loop[]): { alongY: number; alongX: number } {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  let sumX = 0;
  let sumY = 0;
  for (const l of loops) {
    const n = l.length;
    if (n < 2) continue;
    for (let i = 0; i < n; i++) {
      const a = l[i];
      const b = l[(i + 1) % n];
      if (a.x < minX) minX = a.x;
      if (a.x > maxX) maxX = a.x;
      if (a.y < minY) minY = a.y;
      if (a.y > maxY) maxY = a.y;
      sumX += Math.abs(b.x - a.x);
      sumY += Math.abs(b.y - a.y);
    }
  }
  const w = maxX - minX;
  const h = maxY - minY;
  return { alongY: h > 0 ? sumY / h : 0, alongX: w > 0 ? sumX / w : 0 };
}

/**
 * Whether to sweep with x and y exchanged: only where a line across x meets
 * far fewer edges than one across y (a long zigzag along x, where every
 * horizontal slab would hold every edge); ordinary shapes keep the plain sweep.
 */
export function sweepsAlongX(loops: readonly Loop[]): boolean {
  const { alongY, alongX } = sweepOverlap(loops);
  return alongY > 16 && alongX * 4 < alongY;
}

/** Starts a ring at its lowest-x point (lowest y among those), as the sweep's rings start. */
function startAtLeft(ring: Vec2[]): Vec2[] {
  let start = 0;
  for (let i = 1; i < ring.length; i++) {
    const p = ring[i];
    const q = ring[start];
    if (p.x < q.x || (p.x === q.x && p.y < q.y)) start = i;
  }
  return ring.slice(start).concat(ring.slice(0, start));
}

/**
 * Outline rings of the non-zero area (outer rings counter-clockwise, holes
 * clockwise) and the area. Sweeps across y, or across x where that meets far
 * fewer edges at a time; `axis` forces one for comparing the two.
 */
export function fillOutline(loops: readonly Loop[], axis?: 'x' | 'y'): FillOutlineResult {
  return outlineAlong(loops, axis ? axis === 'x' : sweepsAlongX(loops));
}

/** The outline swept across y, or across x (a window then bounds x). */
function outlineAlong(
  loops: readonly Loop[],
  alongX: boolean,
  window?: SweepWindow,
): FillOutlineResult {
  if (!alongX) return sweptOutline(loops, window);
  const { rings, area } = sweptOutline(loops, window, true);
  return {
    rings: rings.map((r) => startAtLeft(r.map((p) => makeVec2(p.y, p.x)).reverse())),
    area,
  };
}

function sweptOutline(
  loops: readonly Loop[],
  window?: SweepWindow,
  swapped = false,
): FillOutlineResult {
  const { slabs, eps, extent } = sweepSlabs(loops, window, swapped);
  const pieces: BoundaryPieces = { ax: [], ay: [], bx: [], by: [] };
  const add = (ax: number, ay: number, bx: number, by: number): number => {
    pieces.ax.push(ax);
    pieces.ay.push(ay);
    pieces.bx.push(bx);
    pieces.by.push(by);
    return pieces.ax.length - 1;
  };
  const d = Math.max(1000 * eps, extent * 1e-7);
  let area = 0;
  let prevTop: [number, number][] = [];
  let prevY1 = NaN;
  // Side pieces of the previous slab by edge index: left pieces (running down), right pieces (running up).
  let prevLeft = new Map<number, number>();
  let prevRight = new Map<number, number>();
  for (const slab of slabs) {
    const traps = slabSpans(slab, eps);
    if (traps.length === 0) continue;
    const adjacent = Math.abs(slab.y0 - prevY1) <= eps;
    const bottom: [number, number][] = [];
    const top: [number, number][] = [];
    for (const t of traps) {
      if (t.xr0 - t.xl0 > eps) bottom.push([t.xl0, t.xr0]);
      if (t.xr1 - t.xl1 > eps) top.push([t.xl1, t.xr1]);
      area += ((t.xr0 - t.xl0 + (t.xr1 - t.xl1)) / 2) * (t.y1 - t.y0);
    }
    const horizontalEnds: number[] = [];
    if (adjacent) {
      for (const [s, e] of intervalDifference(bottom, prevTop, eps)) {
        add(s, slab.y0, e, slab.y0);
        horizontalEnds.push(s, e);
      }
      for (const [s, e] of intervalDifference(prevTop, bottom, eps)) {
        add(e, slab.y0, s, slab.y0);
        horizontalEnds.push(s, e);
      }
    } else {
      for (const [s, e] of prevTop) add(e, prevY1, s, prevY1);
      for (const [s, e] of bottom) add(s, slab.y0, e, slab.y0);
      prevLeft = new Map();
      prevRight = new Map();
    }
    // Boundary x positions at this slab's bottom, for the continuation test.
    const positions: number[] = [...horizontalEnds];
    for (const t of traps) positions.push(t.xl0, t.xr0);
    if (adjacent) {
      for (const idx of prevLeft.values()) positions.push(pieces.ax[idx]);
      for (const idx of prevRight.values()) positions.push(pieces.bx[idx]);
    }
    positions.sort((a, b) => a - b);
    // First index whose position is at least x (or above x when strict).
    const lowerBound = (x: number, strict: boolean): number => {
      let lo = 0;
      let hi = positions.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (strict ? positions[mid] <= x : positions[mid] < x) lo = mid + 1;
        else hi = mid;
      }
      return lo;
    };
    const countNear = (x: number): number => lowerBound(x + d, true) - lowerBound(x - d, false);
    const curLeft = new Map<number, number>();
    const curRight = new Map<number, number>();
    let i = 0;
    while (i < slab.count) {
      if (slab.windingAfter[i] === 0) {
        i++;
        continue;
      }
      let k = i;
      while (k < slab.count && slab.windingAfter[k] !== 0) k++;
      if (k >= slab.count) break;
      const le = slab.edge[i];
      const re = slab.edge[k];
      const l = slab.edges[le];
      const r = slab.edges[re];
      const t: Trapezoid = {
        y0: slab.y0,
        y1: slab.y1,
        xl0: edgeXAt(l, slab.y0),
        xr0: edgeXAt(r, slab.y0),
        xl1: edgeXAt(l, slab.y1),
        xr1: edgeXAt(r, slab.y1),
      };
      i = k + 1;
      if (!(t.xr0 - t.xl0 > eps || t.xr1 - t.xl1 > eps)) continue;
      const pl = adjacent ? prevLeft.get(le) : undefined;
      if (pl !== undefined && countNear(t.xl0) === 2) {
        pieces.ax[pl] = t.xl1;
        pieces.ay[pl] = t.y1;
        curLeft.set(le, pl);
      } else {
        curLeft.set(le, add(t.xl1, t.y1, t.xl0, t.y0));
      }
      const pr = adjacent ? prevRight.get(re) : undefined;
      if (pr !== undefined && countNear(t.xr0) === 2) {
        pieces.bx[pr] = t.xr1;
        pieces.by[pr] = t.y1;
        curRight.set(re, pr);
      } else {
        curRight.set(re, add(t.xr0, t.y0, t.xr1, t.y1));
      }
    }
    prevLeft = curLeft;
    prevRight = curRight;
    prevTop = top;
    prevY1 = slab.y1;
  }
  for (const [s, e] of prevTop) add(e, prevY1, s, prevY1);
  const rings = linkBoundaryPieces(pieces, eps, extent)
    .map((r) => cleanRing(r, eps))
    .filter((r) => r.length >= 3);
  return { rings, area };
}

/**
 * The outline rings the sweep gives for loops that are plainly apart: each
 * loop simple, no two loops' boxes meeting, every corner a clear corner and
 * every feature well clear of every other at each height where a corner
 * lies. Then every loop is the boundary of its own region and the sweep's
 * ring of it holds exactly its corners, counter-clockwise from the leftmost
 * (lowest of those), each where the sweep's trapezoids put it (an edge's
 * position at a corner's height, which may differ from the corner in the last
 * bit); the rings come in the order of their lowest points, as the sweep
 * meets them (with `ordered` false, rings whose loops' lowest points share a
 * height may come in any order). Null whenever that is not certain (the sweep is then needed);
 * the margins lie well beyond every distance at which the sweep, its ring
 * cleaning or the crossing search of the outline groups joins, splits or
 * drops points.
 */
export function separateLoopRings(loops: readonly Loop[], ordered = true): Vec2[][] | null {
  if (loops.length === 0 || loops.length > 16) return null;
  const extent = fillExtent(loops);
  const margin = Math.max(extent * 8e-6, 4e-9);
  // Corners of all loops, deduplicated (exact repeats only) and counter-clockwise.
  const xs: number[] = [];
  const ys: number[] = [];
  const starts: number[] = [];
  let maxAbs = 0;
  for (const loop of loops) {
    const start = xs.length;
    starts.push(start);
    for (const p of loop) {
      const x = p.x;
      const y = p.y;
      if (!Number.isFinite(x) || !Number.isFinite(y) || Object.is(y, -0)) return null;
      const last = xs.length - 1;
      if (last >= start && xs[last] === x && ys[last] === y) continue;
      xs.push(x);
      ys.push(y);
      const a = Math.max(Math.abs(x), Math.abs(y));
      if (a > maxAbs) maxAbs = a;
    }
    while (
      xs.length - start > 1 &&
      xs[start] === xs[xs.length - 1] &&
      ys[start] === ys[ys.length - 1]
    ) {
      xs.pop();
      ys.pop();
    }
    const n = xs.length - start;
    if (n < 3) return null;
    let area2 = 0;
    for (let i = 0; i < n; i++) {
      const j = i + 1 < n ? i + 1 : 0;
      area2 += xs[start + i] * ys[start + j] - xs[start + j] * ys[start + i];
    }
    if (!(Math.abs(area2) > extent * extent * 2e-6)) return null;
    if (area2 < 0) {
      for (let i = start, j = xs.length - 1; i < j; i++, j--) {
        const tx = xs[i];
        xs[i] = xs[j];
        xs[j] = tx;
        const ty = ys[i];
        ys[i] = ys[j];
        ys[j] = ty;
      }
    }
  }
  // Far from the origin against the extent, rounding would come near the sweep's tolerances.
  if (maxAbs > extent * 65536) return null;
  const total = xs.length;
  starts.push(total);
  const prev = new Int32Array(total);
  const next = new Int32Array(total);
  const minYs: number[] = [];
  const boxes: number[] = [];
  for (let l = 0; l + 1 < starts.length; l++) {
    const s = starts[l];
    const e = starts[l + 1];
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    for (let i = s; i < e; i++) {
      prev[i] = i > s ? i - 1 : e - 1;
      next[i] = i + 1 < e ? i + 1 : s;
      if (xs[i] < x0) x0 = xs[i];
      if (xs[i] > x1) x1 = xs[i];
      if (ys[i] < y0) y0 = ys[i];
      if (ys[i] > y1) y1 = ys[i];
    }
    for (let k = 0; k < l; k++) {
      const apart =
        x0 - boxes[4 * k + 2] > margin ||
        boxes[4 * k] - x1 > margin ||
        y0 - boxes[4 * k + 3] > margin ||
        boxes[4 * k + 1] - y1 > margin;
      if (!apart) return null;
      // Loops whose lowest points share a height would meet the sweep in the
      // same slab, in an order not worked out here.
      if (ordered && Math.abs(minYs[k] - y0) <= margin) return null;
    }
    boxes.push(x0, y0, x1, y1);
    minYs.push(y0);
  }
  // Clear corners: each well off the line through its neighbours.
  for (let i = 0; i < total; i++) {
    const u = prev[i];
    const w = next[i];
    const dx = xs[w] - xs[u];
    const dy = ys[w] - ys[u];
    const len = Math.hypot(dx, dy);
    if (!(len > margin)) return null;
    const cross = (xs[i] - xs[u]) * dy - (ys[i] - ys[u]) * dx;
    if (!(Math.abs(cross) / len > margin)) return null;
  }
  // Heights where corners lie, as the sweep stops at them: corners a rounding
  // apart in height share the lowest one's, far apart from the next height.
  const eps = extent * 1e-9;
  const order = Array.from({ length: total }, (_, i) => i).sort((a, b) => ys[a] - ys[b]);
  const stops: number[] = [];
  const level = new Int32Array(total);
  for (const i of order) {
    const y = ys[i];
    const k = stops.length - 1;
    if (k >= 0 && y - stops[k] <= eps / 4) {
      level[i] = k;
      continue;
    }
    if (k >= 0 && !(y - stops[k] > margin)) return null;
    stops.push(y);
    level[i] = k + 1;
  }
  // Edge i runs from corner i to the next, from its lower corner to its upper
  // one; flat where both share a height.
  const low = new Int32Array(total);
  const high = new Int32Array(total);
  for (let i = 0; i < total; i++) {
    const up = level[next[i]] > level[i];
    low[i] = up ? i : next[i];
    high[i] = up ? next[i] : i;
  }
  const flatEdge = (i: number): boolean => level[i] === level[next[i]];
  const xAt = (i: number, y: number): number => {
    const lo = low[i];
    const hi = high[i];
    return xs[lo] + ((xs[hi] - xs[lo]) * (y - ys[lo])) / (ys[hi] - ys[lo]);
  };
  const slope = (i: number): number =>
    flatEdge(i) ? 0 : Math.abs((xs[high[i]] - xs[low[i]]) / (ys[high[i]] - ys[low[i]]));
  // A corner off its height moves along its edges there: by far less than the
  // sweep's tolerance, so that both edges still meet in one point.
  for (let i = 0; i < total; i++) {
    const off = ys[i] - stops[level[i]];
    if (off !== 0 && !(off * (slope(i) + slope(prev[i])) <= eps * 1e-3)) return null;
  }
  const edgeOrder = order.filter((i) => !flatEdge(i));
  edgeOrder.sort((a, b) => level[low[a]] - level[low[b]]);
  // The edges across the current slab, and the features at a height as runs
  // [lo, hi] of x (a corner, a flat edge or an edge passing by), each kept in
  // order of x by insertion: there are few at a time.
  const active = new Int32Array(total);
  let activeCount = 0;
  const lo = new Float64Array(2 * total);
  const hi = new Float64Array(2 * total);
  const xMid = new Float64Array(total);
  let nextEdge = 0;
  let atVertex = 0;
  /** Corner of edge i at the height of level h, or -1. */
  const endAt = (i: number, h: number): number =>
    level[low[i]] === h ? low[i] : level[high[i]] === h ? high[i] : -1;
  for (let k = 0; k < stops.length; k++) {
    const y = stops[k];
    let features = 0;
    const feature = (l: number, h: number): void => {
      let q = features++;
      while (q > 0 && lo[q - 1] > l) {
        lo[q] = lo[q - 1];
        hi[q] = hi[q - 1];
        q--;
      }
      lo[q] = l;
      hi[q] = h;
    };
    while (atVertex < total && level[order[atVertex]] === k) {
      const v = order[atVertex++];
      if (flatEdge(v)) feature(Math.min(xs[v], xs[next[v]]), Math.max(xs[v], xs[next[v]]));
      else if (!flatEdge(prev[v])) feature(xs[v], xs[v]);
    }
    let kept = 0;
    for (let q = 0; q < activeCount; q++) {
      const e = active[q];
      if (level[high[e]] <= k) continue;
      active[kept++] = e;
      const x = xAt(e, y);
      feature(x, x);
    }
    activeCount = kept;
    for (let q = 1; q < features; q++) if (!(lo[q] - hi[q - 1] > margin)) return null;
    while (nextEdge < edgeOrder.length && level[low[edgeOrder[nextEdge]]] === k)
      active[activeCount++] = edgeOrder[nextEdge++];
    if (k + 1 === stops.length) break;
    // Across the slab up to the next height the edges keep their order.
    const top = stops[k + 1];
    const mid = (y + top) / 2;
    for (let q = 0; q < activeCount; q++) {
      const e = active[q];
      const x = xAt(e, mid);
      xMid[e] = x;
      let r = q;
      while (r > 0 && xMid[active[r - 1]] > x) {
        active[r] = active[r - 1];
        r--;
      }
      active[r] = e;
    }
    for (let q = 1; q < activeCount; q++) {
      const a = active[q - 1];
      const b = active[q];
      const below = endAt(a, k);
      if ((below < 0 || below !== endAt(b, k)) && !(xAt(b, y) - xAt(a, y) > margin)) return null;
      const above = endAt(a, k + 1);
      if ((above < 0 || above !== endAt(b, k + 1)) && !(xAt(b, top) - xAt(a, top) > margin))
        return null;
    }
  }
  // Where the sweep puts each corner: on the edge it leaves by, at its height,
  // or for a flat edge on the edge it came in by.
  const rings: Vec2[][] = [];
  const loopOrder = minYs.map((_, l) => l).sort((a, b) => minYs[a] - minYs[b]);
  for (const l of loopOrder) {
    const s = starts[l];
    const e = starts[l + 1];
    let first = s;
    const rx: number[] = [];
    const ry: number[] = [];
    for (let i = s; i < e; i++) {
      const y = stops[level[i]];
      rx.push(xAt(flatEdge(i) ? prev[i] : i, y));
      ry.push(y);
      const f = first - s;
      const q = i - s;
      if (rx[q] < rx[f] || (rx[q] === rx[f] && ry[q] < ry[f])) first = i;
    }
    const ring: Vec2[] = [];
    const n = e - s;
    for (let q = 0; q < n; q++) {
      const t = (first - s + q) % n;
      ring.push(makeVec2(rx[t], ry[t]));
    }
    rings.push(ring);
  }
  return rings;
}

/** Traces rings through directed boundary pieces, preferring the sharpest left turn at shared points. */
export function linkBoundaryPieces(pieces: BoundaryPieces, eps: number, extent: number): Vec2[][] {
  const n = pieces.ax.length;
  const cs = Math.max(eps, extent * 1e-12);
  const far = Math.max(1000 * eps, extent * 1e-7);
  // Cells by column, then by row: the cells are so fine that their indices
  // outgrow any packing of both into one number in plan coordinates.
  const grid = cellGrid(pieces, n, cs);
  const taken = new Uint8Array(n);
  let farGrid: Map<number, Map<number, number[]>> | null = null;
  const rings: Vec2[][] = [];
  const TWO_PI = 2 * Math.PI;
  for (let first = 0; first < n; first++) {
    if (taken[first]) continue;
    taken[first] = 1;
    const ring: Vec2[] = [makeVec2(pieces.ax[first], pieces.ay[first])];
    let cur = first;
    for (;;) {
      const ex = pieces.bx[cur];
      const ey = pieces.by[cur];
      const cdir = Math.atan2(ey - pieces.ay[cur], ex - pieces.ax[cur]);
      const ci = Math.floor(ex / cs);
      const cj = Math.floor(ey / cs);
      const cands: { p: number; d: number }[] = [];
      for (let di = -1; di <= 1; di++)
        for (let dj = -1; dj <= 1; dj++) {
          const list = grid.get(ci + di)?.get(cj + dj);
          if (!list) continue;
          for (const p of list) {
            // The ring's own first piece stays a choice: back at its start the ring
            // closes there rather than running on into a region that touches it.
            if (taken[p] && p !== first) continue;
            cands.push({ p, d: Math.hypot(pieces.ax[p] - ex, pieces.ay[p] - ey) });
          }
        }
      let nextPiece = -1;
      if (cands.length > 0) {
        let nearest = Infinity;
        for (const c of cands) nearest = Math.min(nearest, c.d);
        let bestTurn = Infinity;
        for (const c of cands) {
          if (c.d > nearest + cs) continue;
          const ndir = Math.atan2(pieces.by[c.p] - pieces.ay[c.p], pieces.bx[c.p] - pieces.ax[c.p]);
          let turn = ndir - cdir;
          turn -= TWO_PI * Math.floor(turn / TWO_PI);
          if (turn <= 1e-12) turn = TWO_PI;
          if (turn < bestTurn) {
            bestTurn = turn;
            nextPiece = c.p;
          }
        }
      } else {
        // The nearest free start within `far` (the lowest index among equals),
        // looked up in a grid of cells `far` wide.
        farGrid ??= cellGrid(pieces, n, far);
        const fi = Math.floor(ex / far);
        const fj = Math.floor(ey / far);
        let bestD = far;
        for (let di = -1; di <= 1; di++)
          for (let dj = -1; dj <= 1; dj++) {
            const list = farGrid.get(fi + di)?.get(fj + dj);
            if (!list) continue;
            for (const p of list) {
              if (taken[p]) continue;
              const dd = Math.hypot(pieces.ax[p] - ex, pieces.ay[p] - ey);
              if (dd < bestD || (dd === bestD && (nextPiece < 0 || p < nextPiece))) {
                nextPiece = p;
                bestD = dd;
              }
            }
          }
      }
      if (nextPiece < 0 || nextPiece === first) break;
      taken[nextPiece] = 1;
      ring.push(makeVec2(pieces.ax[nextPiece], pieces.ay[nextPiece]));
      cur = nextPiece;
    }
    rings.push(ring);
  }
  return rings;
}

/** The pieces by the cell of their start, cells `size` wide: column, then row, then the pieces in order. */
function cellGrid(
  pieces: BoundaryPieces,
  n: number,
  size: number,
): Map<number, Map<number, number[]>> {
  const grid = new Map<number, Map<number, number[]>>();
  for (let p = 0; p < n; p++) {
    const i = Math.floor(pieces.ax[p] / size);
    const j = Math.floor(pieces.ay[p] / size);
    let column = grid.get(i);
    if (!column) grid.set(i, (column = new Map()));
    const list = column.get(j);
    if (list) list.push(p);
    else column.set(j, [p]);
  }
  return grid;
}

function cleanRing(ring: Vec2[], eps: number): Vec2[] {
  const e2 = eps * eps;
  const pts: Vec2[] = [];
  for (const p of ring) {
    const q = pts[pts.length - 1];
    if (q && (p.x - q.x) ** 2 + (p.y - q.y) ** 2 <= e2) continue;
    pts.push(p);
  }
  while (pts.length > 1) {
    const a = pts[0];
    const b = pts[pts.length - 1];
    if ((a.x - b.x) ** 2 + (a.y - b.y) ** 2 <= e2) pts.pop();
    else break;
  }
  if (pts.length < 3) return [];
  let start = 0;
  for (let i = 1; i < pts.length; i++) {
    if (pts[i].x < pts[start].x || (pts[i].x === pts[start].x && pts[i].y < pts[start].y))
      start = i;
  }
  const rot = pts.slice(start).concat(pts.slice(0, start));
  const out: Vec2[] = [rot[0]];
  let pending: Vec2[] = [];
  const n = rot.length;
  for (let i = 1; i < n; i++) {
    const last = out[out.length - 1];
    const following = rot[(i + 1) % n];
    const dx = following.x - last.x;
    const dy = following.y - last.y;
    const len = Math.hypot(dx, dy);
    const off = (p: Vec2): number =>
      len > 0
        ? Math.abs((p.x - last.x) * dy - (p.y - last.y) * dx) / len
        : Math.hypot(p.x - last.x, p.y - last.y);
    if (off(rot[i]) <= eps && pending.every((p) => off(p) <= eps)) {
      pending.push(rot[i]);
      continue;
    }
    out.push(rot[i]);
    pending = [];
  }
  return out;
}

/** Outline rings of the non-zero area: outer boundaries counter-clockwise, holes clockwise. */
export function fillOutlineLoops(loops: readonly Loop[]): Vec2[][] {
  return fillOutline(loops).rings;
}

/** Rings of A followed by the rings of B reversed: A with B's area cut away under either rule. */
export function fillOutlineDifference(loopsA: readonly Loop[], loopsB: readonly Loop[]): Vec2[][] {
  return [...fillOutlineLoops(loopsA), ...fillOutlineLoops(loopsB).map((r) => r.slice().reverse())];
}

/**
 * Fill outline rings grouped into outers with their holes. Outline rings never
 * cross, so a counter-clockwise ring whose box meets no clockwise ring's box
 * neither holds nor lies in another ring and stands alone; only the others are
 * compared with each other (every ring with every other would take seconds on
 * the thousands of rings of a long self-crossing path).
 */
export function outlineGroups(rings: readonly (readonly Vec2[])[]): LoopWithHoles[] {
  const pp = new PolygonPath(rings);
  const holes = pp.rings.filter((r) => polygonSignedArea(r.points) <= 0);
  if (holes.length === 0) return pp.rings.map((outer) => ({ outer }));
  const alone: LoopWithHoles[] = [];
  const rest: PolygonPath['rings'] = [];
  for (const r of pp.rings) {
    if (polygonSignedArea(r.points) > 0 && !holes.some((h) => h.bounds.intersects(r.bounds)))
      alone.push({ outer: r });
    else rest.push(r);
  }
  if (alone.length === 0) return loopsWithHoles(pp);
  const nested = new PolygonPath([], true);
  nested.rings.push(...rest);
  return [...alone, ...loopsWithHoles(nested)];
}

/**
 * The triangles `fillTriangles` gives for loops that `separateLoopRings`
 * takes, from their rings without the sweep; null where the sweep's area is
 * needed to decide (or the triangulation fails), the whole fill then deciding.
 */
function separateLoopTriangles(
  loops: readonly Loop[],
  rings: readonly Vec2[][],
  repairTJunctions: boolean,
): Triangle2[] | null {
  const E = fillExtent(loops);
  const minArea2 = E * E * 1e-18;
  const out: Triangle2[] = [];
  let sum = 0;
  let area = 0;
  for (const ring of rings) {
    area += polygonSignedArea(ring);
    const idx = triangulate(ring, repairTJunctions);
    if (!idx) return null;
    for (let i = 0; i + 2 < idx.length; i += 3) {
      const t = ccwTriangle(ring[idx[i]], ring[idx[i + 1]], ring[idx[i + 2]], minArea2);
      if (!t) continue;
      sum += ((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[1].y - t[0].y) * (t[2].x - t[0].x)) / 2;
      out.push(t);
    }
  }
  // The sweep's area is this one but for rounding, far below half the allowance.
  return Math.abs(sum - area) <= Math.max(area, 1) * 0.5e-6 ? out : null;
}

/**
 * The triangles of small fills lately made, by their loops' exact numbers:
 * annotation strokes come out the same in their own frames over and over
 * (every dimension line of a length, every copy of a mark), and the sweep
 * that unites overlapping strokes costs far more than the look-up.
 */
const recentFills = new Map<string, Triangle2[]>();
const RECENT_FILLS = 256;
/** Fills with more corners than this are not remembered. */
const RECENT_FILL_CORNERS = 256;

function fillKey(loops: readonly Loop[], repairTJunctions: boolean): string | null {
  const parts: (number | string)[] = [repairTJunctions ? 'r' : 'n'];
  let corners = 0;
  for (const loop of loops) {
    corners += loop.length;
    if (corners > RECENT_FILL_CORNERS) return null;
    parts.push(loop.length);
    for (const p of loop) parts.push(p.x, p.y);
  }
  // Number to text and back is exact, and tells -0 from 0 no less than the fill does.
  return parts.map((v) => (Object.is(v, -0) ? '-0' : v)).join(',');
}

const copyTriangles = (list: readonly Triangle2[]): Triangle2[] =>
  list.map((t) => [makeVec2(t[0].x, t[0].y), makeVec2(t[1].x, t[1].y), makeVec2(t[2].x, t[2].y)]);

export function fillTriangles(loops: readonly Loop[], repairTJunctions = false): Triangle2[] {
  const key = fillKey(loops, repairTJunctions);
  const known = key === null ? undefined : recentFills.get(key);
  if (known) {
    recentFills.delete(key!);
    recentFills.set(key!, known);
    return copyTriangles(known);
  }
  const made = fillTrianglesOnce(loops, repairTJunctions);
  if (key !== null) {
    if (recentFills.size >= RECENT_FILLS) recentFills.delete(recentFills.keys().next().value!);
    recentFills.set(key, copyTriangles(made));
  }
  return made;
}

function fillTrianglesOnce(loops: readonly Loop[], repairTJunctions: boolean): Triangle2[] {
  const separate = sweepsAlongX(loops) ? null : separateLoopRings(loops);
  if (separate) {
    try {
      const quick = separateLoopTriangles(loops, separate, repairTJunctions);
      if (quick) return quick;
    } catch {
      // The sweep below meets the same failure and answers for it.
    }
  }
  return fillTrianglesBySweep(loops, repairTJunctions);
}

/** `fillTriangles` always through the sweep: what the shortcut for loops apart must match. */
export function fillTrianglesBySweep(
  loops: readonly Loop[],
  repairTJunctions = false,
): Triangle2[] {
  const { rings, area } = fillOutline(loops);
  const E = fillExtent(loops);
  const minArea2 = E * E * 1e-18;
  const fallback = (): Triangle2[] => trapezoidTriangles(loops);
  if (rings.length === 0) return [];
  const out: Triangle2[] = [];
  let sum = 0;
  try {
    const groups = outlineGroups(rings);
    for (const g of groups) {
      const outer = g.outer.points;
      if (outer.length < 3) continue;
      const holes = (g.holes ?? []).map((h) => h.points).filter((h) => h.length >= 3);
      let outline: Vec2[] = outer;
      if (holes.length > 0) {
        const bridged = bridgeHoles(outer, holes);
        if (!bridged) continue;
        outline = bridged.outer;
      }
      const idx = triangulate(outline, repairTJunctions);
      if (!idx) return fallback();
      for (let i = 0; i + 2 < idx.length; i += 3) {
        const t = ccwTriangle(outline[idx[i]], outline[idx[i + 1]], outline[idx[i + 2]], minArea2);
        if (!t) continue;
        sum += ((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[1].y - t[0].y) * (t[2].x - t[0].x)) / 2;
        out.push(t);
      }
    }
  } catch {
    return fallback();
  }
  if (Math.abs(sum - area) > Math.max(area, 1) * 1e-6) return fallback();
  return out;
}

/** One region of a fill: an outer ring with its holes, and the outer ring's box. */
export interface FillRegion {
  readonly outer: readonly Vec2[];
  readonly holes: readonly (readonly Vec2[])[];
  readonly minX: number;
  readonly minY: number;
  readonly maxX: number;
  readonly maxY: number;
}

/** The regions of the fill of some loops, with what an update needs to tell what changed. */
export interface FillRegionSet {
  readonly loops: readonly Loop[];
  readonly extent: number;
  readonly alongX: boolean;
  /** In a fixed order (by their first corners), so that equal fills give equal lists. */
  readonly regions: readonly FillRegion[];
}

/** Counts of work for tests and benchmarks: whole fills, band refills and the regions they made. */
export const fillRegionWork = { whole: 0, banded: 0, regionsBuilt: 0 };

function ringOrder(a: readonly Vec2[], b: readonly Vec2[]): number {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) {
    const d = a[i].x - b[i].x || a[i].y - b[i].y;
    if (d !== 0) return d;
  }
  return a.length - b.length;
}
const regionOrder = (a: FillRegion, b: FillRegion): number => ringOrder(a.outer, b.outer);

function regionsOf(rings: readonly Vec2[][]): FillRegion[] {
  const out: FillRegion[] = [];
  for (const g of outlineGroups(rings)) {
    // Where rings touch at a point, they may have been traced as one ring and
    // split again: each starts at its leftmost corner whichever way it came.
    const outer = startAtLeft(g.outer.points);
    const holes = (g.holes ?? []).map((h) => startAtLeft(h.points)).sort(ringOrder);
    out.push(regionOf(outer, holes));
  }
  fillRegionWork.regionsBuilt += out.length;
  return out.sort(regionOrder);
}

/** The regions of the non-zero fill of loops. */
export function fillRegionSet(loops: readonly Loop[]): FillRegionSet {
  fillRegionWork.whole++;
  const alongX = sweepsAlongX(loops);
  // Regions are put in their own order: the rings' order does not matter.
  const separate = alongX ? null : separateLoopRings(loops, false);
  return {
    loops,
    extent: fillExtent(loops),
    alongX,
    regions: separate ? separateRegions(separate) : regionsOf(outlineAlong(loops, alongX).rings),
  };
}

/** The regions of `fillRegionSet` always through the sweep: what the shortcut for loops apart must match. */
export function fillRegionsBySweep(loops: readonly Loop[]): FillRegion[] {
  return regionsOf(outlineAlong(loops, sweepsAlongX(loops)).rings);
}

/** A region of an outer ring and its holes, with the outer ring's box. */
function regionOf(outer: Vec2[], holes: Vec2[][]): FillRegion {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const p of outer) {
    if (p.x < minX) minX = p.x;
    if (p.x > maxX) maxX = p.x;
    if (p.y < minY) minY = p.y;
    if (p.y > maxY) maxY = p.y;
  }
  return { outer, holes, minX, minY, maxX, maxY };
}

/** The regions of rings from `separateLoopRings`: each its own, without holes. */
function separateRegions(rings: readonly Vec2[][]): FillRegion[] {
  const out: FillRegion[] = [];
  for (const outer of rings) {
    out.push(regionOf(outer, []));
  }
  fillRegionWork.regionsBuilt += out.length;
  return out.sort(regionOrder);
}

interface Box {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}
function addToBox(b: Box, p: Vec2): void {
  if (p.x < b.minX) b.minX = p.x;
  if (p.x > b.maxX) b.maxX = p.x;
  if (p.y < b.minY) b.minY = p.y;
  if (p.y > b.maxY) b.maxY = p.y;
}
const samePoint = (a: Vec2, b: Vec2): boolean => Object.is(a.x, b.x) && Object.is(a.y, b.y);

/**
 * The box of everything where the fill of `after` can differ from that of
 * `before` (loop by loop, the same count of loops): the changed run of points
 * of each loop with the points either side, before and after, since winding
 * changes only inside what the changed edges swept over. Empty when nothing
 * changed; null when too much changed for a partial refill to pay.
 */
function changedBox(before: readonly Loop[], after: readonly Loop[]): Box | null {
  const box: Box = { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
  let changed = 0;
  let total = 0;
  for (let l = 0; l < after.length; l++) {
    const a = before[l];
    const b = after[l];
    total += b.length;
    let head = 0;
    const shortest = Math.min(a.length, b.length);
    while (head < shortest && samePoint(a[head], b[head])) head++;
    if (head === a.length && head === b.length) continue;
    let tail = 0;
    while (tail < shortest - head && samePoint(a[a.length - 1 - tail], b[b.length - 1 - tail]))
      tail++;
    // Points head..length-1-tail differ; the edges to them start one before and end one after.
    for (const [loop, last] of [
      [a, a.length - 1 - tail],
      [b, b.length - 1 - tail],
    ] as const) {
      const n = loop.length;
      for (let i = head - 1; i <= last + 1; i++) addToBox(box, loop[((i % n) + n) % n]);
      changed += last - head + 3;
    }
  }
  return changed * 4 > total * 2 ? null : box;
}

/**
 * The regions of the fill of `loops`, given those of an earlier state of the
 * same loops: the same list `fillRegionSet(loops)` gives, with the regions the
 * change cannot have touched kept as they were (the same objects). Only a band
 * across the sweep is swept again: the fill differs only inside the changed
 * box, so a region whose box stays clear of it is still a region of the new
 * fill, and every new region reaching into it lies within the box and the old
 * regions reaching into it. Falls back to a whole fill when the loops' count,
 * extent or sweep direction changed or much of them moved.
 */
export function updateFillRegionSet(prev: FillRegionSet, loops: readonly Loop[]): FillRegionSet {
  if (prev.loops.length !== loops.length) return fillRegionSet(loops);
  const changed = changedBox(prev.loops, loops);
  if (!changed) return fillRegionSet(loops);
  if (changed.minX > changed.maxX) return { ...prev, loops };
  const extent = fillExtent(loops);
  if (extent !== prev.extent || sweepsAlongX(loops) !== prev.alongX) return fillRegionSet(loops);
  // Well beyond every distance at which the outline joins or merges points.
  const margin = extent * 1e-5;
  const reach: Box = {
    minX: changed.minX - margin,
    minY: changed.minY - margin,
    maxX: changed.maxX + margin,
    maxY: changed.maxY + margin,
  };
  const meets = (r: Box): boolean =>
    r.minX <= reach.maxX && r.maxX >= reach.minX && r.minY <= reach.maxY && r.maxY >= reach.minY;
  const alongX = prev.alongX;
  let lo = alongX ? reach.minX : reach.minY;
  let hi = alongX ? reach.maxX : reach.maxY;
  const kept: FillRegion[] = [];
  let touched = 0;
  for (const r of prev.regions) {
    if (!meets(r)) {
      kept.push(r);
      continue;
    }
    touched++;
    lo = Math.min(lo, alongX ? r.minX : r.minY);
    hi = Math.max(hi, alongX ? r.maxX : r.maxY);
  }
  if (touched * 2 > prev.regions.length && touched > 8) return fillRegionSet(loops);
  fillRegionWork.banded++;
  const band = outlineAlong(loops, alongX, { extent, lo: lo - margin, hi: hi + margin });
  const fresh = regionsOf(band.rings).filter(meets);
  // Both lists are in order: merge them.
  const regions: FillRegion[] = [];
  let i = 0;
  let j = 0;
  while (i < kept.length || j < fresh.length) {
    if (j >= fresh.length || (i < kept.length && regionOrder(kept[i], fresh[j]) <= 0))
      regions.push(kept[i++]);
    else regions.push(fresh[j++]);
  }
  return { loops, extent, alongX, regions };
}
