// The lines a draughtsman would draw of a mesh in the plan view: its outline
// and sharp edges seen from above, without the parts its own upward faces
// hide, as 2D polylines in plan coordinates.

import { BitSet, bitSetIndices, bitSetOr } from '../geometry/bitset';
import { Plane, planeFromPoints, planeSignedDistance } from '../geometry/plane';
import { Vec2 } from '../geometry/vec2';
import { vec3Dot, type Vec3 } from '../geometry/vec3';
import { edgeKey, type EditableMesh } from './editable-mesh';

/** Straight down. */
const VIEW = { x: 0, y: 0, z: -1 };
const CREASE_COS = Math.cos((15 * Math.PI) / 180);
const CHAIN_ANGLE = (10 * Math.PI) / 180;
const SILHOUETTE_FACING = 1e-6;
const OCCLUDER_FACING = 1e-12;
const DEPTH_TOLERANCE = 1e-8;
const CLIP_TOLERANCE = 1e-12;

export interface OutlineEdge {
  a: number;
  b: number;
  first: number;
  second: number | null;
}

/** The edges of the live triangles that pass the filter, each once with the direction of its first triangle. */
function outlineEdges(e: EditableMesh, filter: (t: number) => boolean): Map<number, OutlineEdge> {
  const edges = new Map<number, OutlineEdge>();
  for (let t = 0; t < e.triangles.length; t++) {
    if (e.isDeleted(t) || !filter(t)) continue;
    const c = e.weldedCorners(t);
    for (let i = 0; i < 3; i++) {
      const a = c[i];
      const b = c[(i + 1) % 3];
      if (a === b) continue;
      const k = edgeKey(a, b);
      const edge = edges.get(k);
      if (!edge) edges.set(k, { a, b, first: t, second: null });
      else if (edge.second === null && edge.first !== t) edge.second = t;
    }
  }
  return edges;
}

function silhouetteEdges(e: EditableMesh, normals: (Vec3 | null)[]): Map<number, OutlineEdge> {
  const facing = (t: number): number => {
    const n = normals[t];
    if (!n) return 0;
    const d = vec3Dot(n, VIEW);
    return d < -SILHOUETTE_FACING ? 1 : d > SILHOUETTE_FACING ? -1 : 0;
  };
  const out = new Map<number, OutlineEdge>();
  for (const [k, edge] of outlineEdges(e, (t) => facing(t) !== 0)) {
    const f = facing(edge.first);
    if (edge.second === null ? f === 1 : f + facing(edge.second) === 0) out.set(k, edge);
  }
  return out;
}

function creaseEdges(e: EditableMesh, normals: (Vec3 | null)[]): Map<number, OutlineEdge> {
  const out = new Map<number, OutlineEdge>();
  for (const [k, edge] of outlineEdges(e, () => true)) {
    if (edge.second === null) continue;
    const n1 = normals[edge.first];
    const n2 = normals[edge.second];
    if (!n1 || !n2) continue;
    if (Math.min(1, Math.max(-1, vec3Dot(n1, n2))) < CREASE_COS) out.set(k, edge);
  }
  return out;
}

interface Occluder {
  triangle: number;
  pts: [Vec2, Vec2, Vec2];
  lx: number;
  ly: number;
  hx: number;
  hy: number;
  plane: Plane;
  facing: number;
}

/** Occluders binned per axis, each bin a bit set of the occluders whose box spans it. */
class OccluderIndex {
  readonly n: number;
  readonly lx: number;
  readonly ly: number;
  readonly rx: number;
  readonly ry: number;
  readonly xBins: BitSet[];
  readonly yBins: BitSet[];
  constructor(readonly occluders: Occluder[]) {
    const count = occluders.length;
    this.n = Math.max(1, Math.floor(Math.sqrt(Math.max(1, count))) + 1);
    let lx = Infinity;
    let ly = Infinity;
    let hx = -Infinity;
    let hy = -Infinity;
    for (const o of occluders) {
      lx = Math.min(lx, o.lx);
      ly = Math.min(ly, o.ly);
      hx = Math.max(hx, o.hx);
      hy = Math.max(hy, o.hy);
    }
    this.lx = lx;
    this.ly = ly;
    this.rx = count > 0 ? hx - lx : 0;
    this.ry = count > 0 ? hy - ly : 0;
    this.xBins = Array.from({ length: this.n }, () => new BitSet(count));
    this.yBins = Array.from({ length: this.n }, () => new BitSet(count));
    occluders.forEach((o, i) => {
      for (let b = this.binX(o.lx); b <= this.binX(o.hx); b++) this.xBins[b].set(i);
      for (let b = this.binY(o.ly); b <= this.binY(o.hy); b++) this.yBins[b].set(i);
    });
  }
  private bin(v: number, min: number, range: number): number {
    if (!(range > 0)) return 0;
    const b = Math.floor((this.n * (v - min)) / range);
    return b < 0 ? 0 : b >= this.n ? this.n - 1 : b;
  }
  binX(v: number): number {
    return this.bin(v, this.lx, this.rx);
  }
  binY(v: number): number {
    return this.bin(v, this.ly, this.ry);
  }
  /** Occluders in the strip of bins the box spans along both axes. */
  candidates(lx: number, ly: number, hx: number, hy: number): number[] {
    const count = this.occluders.length;
    if (count === 0) return [];
    const xs = new BitSet(count);
    for (let b = this.binX(lx); b <= this.binX(hx); b++) bitSetOr(xs, this.xBins[b]);
    const ys = new BitSet(count);
    for (let b = this.binY(ly); b <= this.binY(hy); b++) bitSetOr(ys, this.yBins[b]);
    for (let i = 0; i < xs.data.length; i++) xs.data[i] &= ys.data[i];
    return bitSetIndices(xs);
  }
}

/** The parameter interval of the segment p -> q inside the 2D triangle, or null. */
export function clipSegmentToTriangle2d(p: Vec2, q: Vec2, tri: readonly [Vec2, Vec2, Vec2], tol = CLIP_TOLERANCE): [number, number] | null {
  const [a, b, c] = tri;
  const orientation = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (orientation === 0) return null;
  const s = orientation > 0 ? 1 : -1;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 3; i++) {
    const u = tri[i];
    const v = tri[(i + 1) % 3];
    const ex = v.x - u.x;
    const ey = v.y - u.y;
    const len = Math.hypot(ex, ey);
    if (!(len > 0)) continue;
    // Signed distance to the edge's line, positive on the inner side.
    const dp = (s * (ex * (p.y - u.y) - ey * (p.x - u.x))) / len;
    const dq = (s * (ex * (q.y - u.y) - ey * (q.x - u.x))) / len;
    const dd = dq - dp;
    if (Math.abs(dd) <= 1e-300) {
      if (dp < -tol) return null;
      continue;
    }
    const t = (-tol - dp) / dd;
    if (dd > 0) lo = Math.max(lo, t);
    else hi = Math.min(hi, t);
    if (lo > hi) return null;
  }
  return [lo, hi];
}

/** The complement in [0, 1] of the hidden intervals (merged when they overlap or nearly touch). */
export function visibleIntervals(hidden: [number, number][]): [number, number][] {
  const sorted = hidden.slice().sort((p, q) => p[0] - q[0]);
  const merged: [number, number][] = [];
  for (const h of sorted) {
    const last = merged[merged.length - 1];
    if (last && h[0] <= last[1] + 1e-9) last[1] = Math.max(last[1], h[1]);
    else merged.push([h[0], h[1]]);
  }
  const out: [number, number][] = [];
  let at = 0;
  for (const [a, b] of merged) {
    if (a - at > 1e-12) out.push([at, a]);
    at = Math.max(at, b);
  }
  if (1 - at > 1e-12) out.push([at, 1]);
  return out;
}

interface Segment {
  a: Vec2;
  b: Vec2;
}

const pointKey = (p: Vec2) => p.x.toFixed(9) + ',' + p.y.toFixed(9);

/** Joins segments end to end where they continue within 10 degrees, the smallest turn first. */
export function chainSegments(segments: readonly Segment[]): Vec2[][] {
  const at = new Map<string, number[]>();
  segments.forEach((s, i) => {
    for (const p of [s.a, s.b]) {
      const k = pointKey(p);
      const l = at.get(k);
      if (l) l.push(i);
      else at.set(k, [i]);
    }
  });
  const used = new Uint8Array(segments.length);
  const turn = (from: Vec2, via: Vec2, to: Vec2) => {
    const d1x = via.x - from.x;
    const d1y = via.y - from.y;
    const d2x = to.x - via.x;
    const d2y = to.y - via.y;
    return Math.abs(Math.atan2(d1x * d2y - d1y * d2x, d1x * d2x + d1y * d2y));
  };
  /** The continuation at `end` (coming from `prev`): the unused segment with the smallest turn within the limit. */
  const next = (prev: Vec2, end: Vec2): { seg: number; far: Vec2 } | null => {
    let best: { seg: number; far: Vec2 } | null = null;
    let bestTurn = Infinity;
    for (const i of at.get(pointKey(end)) ?? []) {
      if (used[i]) continue;
      const s = segments[i];
      const far = pointKey(s.a) === pointKey(end) ? s.b : s.a;
      const t = turn(prev, end, far);
      if (t <= CHAIN_ANGLE && t < bestTurn) {
        bestTurn = t;
        best = { seg: i, far };
      }
    }
    return best;
  };
  const lines: Vec2[][] = [];
  for (let i = 0; i < segments.length; i++) {
    if (used[i]) continue;
    used[i] = 1;
    const line = [segments[i].a, segments[i].b];
    for (let n = next(line[line.length - 2], line[line.length - 1]); n; n = next(line[line.length - 2], line[line.length - 1])) {
      used[n.seg] = 1;
      line.push(n.far);
    }
    for (let n = next(line[1], line[0]); n; n = next(line[1], line[0])) {
      used[n.seg] = 1;
      line.unshift(n.far);
    }
    lines.push(line);
  }
  return lines;
}

/** The mesh's outline and sharp edges seen from above, without the parts its upward faces hide. */
export function meshOutline2d(e: EditableMesh): Vec2[][] {
  const normals = e.triangles.map((_, t) => (e.isDeleted(t) ? null : e.triangleNormalOf(t)));
  const edges = silhouetteEdges(e, normals);
  for (const [k, edge] of creaseEdges(e, normals)) edges.set(k, edge);
  if (edges.size === 0) return [];
  let lx = Infinity;
  let ly = Infinity;
  let hx = -Infinity;
  let hy = -Infinity;
  const occluders: Occluder[] = [];
  for (let t = 0; t < e.triangles.length; t++) {
    if (e.isDeleted(t)) continue;
    const tri = e.editableTriangle(t);
    const pts: [Vec2, Vec2, Vec2] = [new Vec2(tri.a.x, tri.a.y), new Vec2(tri.b.x, tri.b.y), new Vec2(tri.c.x, tri.c.y)];
    const ox = Math.min(pts[0].x, pts[1].x, pts[2].x);
    const oy = Math.min(pts[0].y, pts[1].y, pts[2].y);
    const px = Math.max(pts[0].x, pts[1].x, pts[2].x);
    const py = Math.max(pts[0].y, pts[1].y, pts[2].y);
    lx = Math.min(lx, ox);
    ly = Math.min(ly, oy);
    hx = Math.max(hx, px);
    hy = Math.max(hy, py);
    const plane = planeFromPoints(tri.a, tri.b, tri.c);
    if (plane) occluders.push({ triangle: t, pts, lx: ox, ly: oy, hx: px, hy: py, plane, facing: vec3Dot(plane.normal, VIEW) });
  }
  const shortest = 1e-4 * Math.hypot(hx - lx, hy - ly);
  const index = new OccluderIndex(occluders);
  const segments: Segment[] = [];
  for (const edge of edges.values()) {
    const A = e.welded[edge.a].position;
    const B = e.welded[edge.b].position;
    const a2 = new Vec2(A.x, A.y);
    const b2 = new Vec2(B.x, B.y);
    const ex0 = Math.min(a2.x, b2.x);
    const ey0 = Math.min(a2.y, b2.y);
    const ex1 = Math.max(a2.x, b2.x);
    const ey1 = Math.max(a2.y, b2.y);
    const touching = (t: number) => e.welded[edge.a].triangles.has(t) || e.welded[edge.b].triangles.has(t);
    const hidden: [number, number][] = [];
    for (const i of index.candidates(ex0, ey0, ex1, ey1)) {
      const o = occluders[i];
      if (!(o.facing < -OCCLUDER_FACING) || touching(o.triangle)) continue;
      if (o.hx < ex0 || o.lx > ex1 || o.hy < ey0 || o.ly > ey1) continue;
      const iv = clipSegmentToTriangle2d(a2, b2, o.pts);
      if (!iv || iv[1] - iv[0] < 1e-10) continue;
      // Positive where the edge lies under the face, as seen from above.
      const depth = (t: number) =>
        planeSignedDistance(o.plane, { x: A.x + (B.x - A.x) * t, y: A.y + (B.y - A.y) * t, z: A.z + (B.z - A.z) * t }) / o.facing;
      const d0 = depth(iv[0]);
      const d1 = depth(iv[1]);
      const h0 = d0 > DEPTH_TOLERANCE;
      const h1 = d1 > DEPTH_TOLERANCE;
      if (h0 && h1) hidden.push([iv[0], iv[1]]);
      else if (h0 !== h1) {
        const s = iv[0] + ((iv[1] - iv[0]) * (DEPTH_TOLERANCE - d0)) / (d1 - d0);
        hidden.push(h0 ? [iv[0], s] : [s, iv[1]]);
      }
    }
    for (const [t0, t1] of visibleIntervals(hidden)) {
      const p = new Vec2(a2.x + (b2.x - a2.x) * t0, a2.y + (b2.y - a2.y) * t0);
      const q = new Vec2(a2.x + (b2.x - a2.x) * t1, a2.y + (b2.y - a2.y) * t1);
      if (p.distance(q) < shortest) continue;
      segments.push({ a: p, b: q });
    }
  }
  return chainSegments(segments);
}
