// Defect queries over one editable mesh, and the classification report built
// from them: open edges and the seams that cover them, the gaps left
// (holes), T-junctions, non-manifold edges and vertices, orientation
// conflicts, duplicates, degenerate triangles, connected parts, closed shells
// with their nesting, and self-intersections. The rules are the native
// engine's, so that both engines report the same mesh the same way.

import { Box3 } from '../geometry/box';
import { BoundingVolumeTree } from '../geometry/bvh';
import { triangleInteriorsIntersect } from '../geometry/triangle-predicates';
import {
  isDegenerateTriangle,
  triangleArea,
  volumeAndArea,
  type Triangle3,
} from '../geometry/triangle3';
import {
  Vec3,
  vec3Add,
  vec3Cross,
  vec3Distance,
  vec3Dot,
  vec3Length,
  vec3Normalize,
  vec3Scale,
  vec3Sub,
  type Vec3Like,
} from '../geometry/vec3';
import { rawVec3 } from '../mesh/trimesh';
import { edgeKey, type EditableMesh } from './editable-mesh';
import { PairTable } from './pair-table';
import { InsideTest } from './inside-test';
import type { HoleReport, MeshReport, WatertightClass } from './report';

export interface HalfEdge {
  /** Welded indices, in the triangle's turning order. */
  a: number;
  b: number;
  triangle: number;
  direction: Vec3;
  length: number;
}

export interface CoverageEntry {
  /** The covered stretch, as distances along the open half-edge from its start. */
  from: number;
  to: number;
  triangle: number;
  /** The covering half-edge's ends and their distances along the open one. */
  endA: number;
  endB: number;
  tA: number;
  tB: number;
}

export interface SeamCoverage {
  open: HalfEdge[];
  coverage: CoverageEntry[][];
  tolerance: number;
}

export interface BoundaryGap {
  a: number;
  b: number;
  from: number;
  to: number;
  point: Vec3;
}

export interface SeamCandidate {
  a: number;
  b: number;
  points: number[];
  welds: { vertex: number; target: number }[];
}

export interface TJunction {
  end: number;
  other: number;
  a: number;
  b: number;
  t: number;
  distance: number;
}

export interface WeldedEdge {
  a: number;
  b: number;
}

export interface Shell {
  triangles: number[];
  volume: number;
  area: number;
  thin: boolean;
  depth: number;
}

export interface ClassifyOptions {
  findSelfIntersections?: boolean;
}

/** A shell too flat to enclose anything: twice its volume over its area within the tolerance, or a volume tiny against its area. */
export function isThinShell(
  volume: number,
  area: number,
  tolerance: number,
  factor = 1e-6,
): boolean {
  const thickness = area > 0 ? (2 * Math.abs(volume)) / area : 0;
  return thickness <= tolerance || Math.abs(volume) <= area ** 1.5 * factor;
}

/** Unit Newell normal of a closed polygon; null when its sums vanish, the zero vector when they are shorter than 2^-52. */
export function newellNormal(points: readonly Vec3Like[]): Vec3 | null {
  let x = 0;
  let y = 0;
  let z = 0;
  const n = points.length;
  for (let i = 0; i < n; i++) {
    const p = points[i];
    const q = points[(i + 1) % n];
    x += (p.y - q.y) * (p.z + q.z);
    y += (p.z - q.z) * (p.x + q.x);
    z += (p.x - q.x) * (p.y + q.y);
  }
  if (x * x + y * y + z * z === 0) return null;
  return vec3Normalize(rawVec3(x, y, z));
}

class UnionFind {
  readonly parent: Int32Array;
  constructor(n: number) {
    this.parent = new Int32Array(n);
    for (let i = 0; i < n; i++) this.parent[i] = i;
  }
  find(i: number): number {
    const p = this.parent;
    while (p[i] !== i) {
      p[i] = p[p[i]];
      i = p[i];
    }
    return i;
  }
  union(a: number, b: number): void {
    const ra = this.find(a);
    const rb = this.find(b);
    if (ra !== rb) this.parent[rb] = ra;
  }
}

/** Cuts a closed walk into simple loops at repeated vertices; pieces of fewer than three are dropped. */
export function splitSimpleLoops(walk: readonly number[], loops: number[][]): void {
  const stack: number[] = [];
  const at = new Map<number, number>();
  const keep = (piece: number[]): void => {
    if (piece.length >= 3) loops.push(piece);
  };
  for (const p of walk) {
    const k = at.get(p);
    if (k !== undefined) {
      const piece = stack.slice(k);
      for (const x of piece) at.delete(x);
      stack.length = k;
      keep(piece);
    }
    at.set(p, stack.length);
    stack.push(p);
  }
  keep(stack);
}

interface HalfEdgeTable {
  from: Int32Array;
  to: Int32Array;
  triangle: Int32Array;
  count: number;
  open: number[];
}

interface RimEdge {
  a: number;
  b: number;
  triangle: number;
}

/** The directed edges of everyEdgeJoinsTwo, kept between calls: a large table costs more to make than to clear. */
const directedEdgeTable = new PairTable();

export class MeshAnalysis {
  constructor(readonly mesh: EditableMesh) {}

  private point(w: number): Vec3 {
    return this.mesh.welded[w].position;
  }

  // ---- edges ----

  /**
   * The half-edges of the live triangles in flat arrays (ends and triangle,
   * in triangle order), and the open ones: of the half-edges running one
   * way between two welded vertices, those beyond the count running back,
   * unless the two ways together are exactly two.
   */
  private halfEdgeTable(): HalfEdgeTable {
    const e = this.mesh;
    const limit = 3 * e.triangles.length;
    const from = new Int32Array(limit);
    const to = new Int32Array(limit);
    const triangle = new Int32Array(limit);
    // Half-edges grouped by their directed pair, numbered in order of first
    // use, each group a chain through `next` in the order the half-edges came.
    const pairs = new PairTable(limit);
    const first = new Int32Array(limit);
    const last = new Int32Array(limit);
    const size = new Int32Array(limit);
    const next = new Int32Array(limit);
    let count = 0;
    for (let t = 0; t < e.triangles.length; t++) {
      if (e.isDeleted(t)) continue;
      const c = e.weldedCorners(t);
      if (c[0] === c[1] || c[1] === c[2] || c[2] === c[0]) continue;
      for (let i = 0; i < 3; i++) {
        const a = c[i];
        const b = c[(i + 1) % 3];
        const h = count++;
        from[h] = a;
        to[h] = b;
        triangle[h] = t;
        next[h] = -1;
        const known = pairs.size;
        const group = pairs.add(a, b);
        if (group === known) {
          first[group] = h;
          last[group] = h;
          size[group] = 1;
        } else {
          next[last[group]] = h;
          last[group] = h;
          size[group]++;
        }
      }
    }
    const open: number[] = [];
    for (let group = 0; group < pairs.size; group++) {
      const reverse = pairs.find(pairs.secondOf[group], pairs.firstOf[group]);
      const r = reverse < 0 ? 0 : size[reverse];
      const n = size[group];
      if (r >= n) continue;
      // The edge's triangles are those running it either way: two of them close it.
      if (n + r === 2) continue;
      for (let h = first[group], j = 0; j < n - r; h = next[h], j++) open.push(h);
    }
    return { from, to, triangle, count, open };
  }

  private halfEdgeOf(table: HalfEdgeTable, h: number): HalfEdge {
    const a = table.from[h];
    const b = table.to[h];
    const pa = this.point(a);
    const pb = this.point(b);
    const dx = pb.x - pa.x;
    const dy = pb.y - pa.y;
    const dz = pb.z - pa.z;
    const length = Math.sqrt(dx * dx + dy * dy + dz * dz);
    const s = 1 / length;
    const direction = length > 0 ? rawVec3(dx * s, dy * s, dz * s) : new Vec3();
    return { a, b, triangle: table.triangle[h], direction, length };
  }

  halfEdges(): { all: HalfEdge[]; open: number[] } {
    const table = this.halfEdgeTable();
    const all: HalfEdge[] = [];
    for (let h = 0; h < table.count; h++) all.push(this.halfEdgeOf(table, h));
    return { all, open: table.open };
  }

  seamCoverage(): SeamCoverage {
    const tolerance = 2 * this.mesh.weldDistance();
    // A closed mesh is told by the open half-edges alone, without the half-edges as objects.
    const table = this.halfEdgeTable();
    if (table.open.length === 0) return { open: [], coverage: [], tolerance };
    const all: HalfEdge[] = [];
    for (let h = 0; h < table.count; h++) all.push(this.halfEdgeOf(table, h));
    const open = table.open.map((i) => all[i]);
    const coverage: CoverageEntry[][] = open.map(() => []);
    const boxes = all.map((h) => this.halfEdgeBox(h, tolerance));
    const tree = new BoundingVolumeTree<number>(
      all.map((_, i) => i),
      (i) => boxes[i],
    );
    for (let i = 0; i < open.length; i++) {
      const m = open[i];
      if (!(m.length > tolerance)) continue;
      for (const k of tree.query(this.halfEdgeBox(m, tolerance))) {
        const entry = this.halfEdgeOverlap(m, all[k], tolerance);
        if (entry) coverage[i].push(entry);
      }
    }
    return { open, coverage, tolerance };
  }

  private halfEdgeBox(h: HalfEdge, margin: number): Box3 {
    const b = new Box3().addPoint(this.point(h.a)).addPoint(this.point(h.b));
    return b.expand(margin);
  }

  /** The stretch of open half-edge m that half-edge k covers, running the other way along m's line. */
  private halfEdgeOverlap(m: HalfEdge, k: HalfEdge, t: number): CoverageEntry | null {
    if (k.triangle === m.triangle) return null;
    if (!(vec3Dot(k.direction, m.direction) < 0)) return null;
    const ma = this.point(m.a);
    const ka = this.point(k.a);
    const kb = this.point(k.b);
    const g = vec3Dot(vec3Sub(ka, ma), m.direction);
    const h = vec3Dot(vec3Sub(kb, ma), m.direction);
    const from = Math.max(h, 0);
    const to = Math.min(m.length, g);
    if (!(from < to) || !(g - h > 0)) return null;
    const offLine = (v: number): boolean => {
      const pk = vec3Add(ka, vec3Scale(vec3Sub(kb, ka), (g - v) / (g - h)));
      const pm = vec3Add(ma, vec3Scale(m.direction, v));
      return vec3Distance(pk, pm) > t;
    };
    if (offLine(from) || offLine(to)) return null;
    return { from, to, triangle: k.triangle, endA: k.a, endB: k.b, tA: g, tB: h };
  }

  uncoveredBoundary(
    open: readonly HalfEdge[],
    coverage: readonly CoverageEntry[][],
    t: number,
  ): BoundaryGap[] {
    const out: BoundaryGap[] = [];
    for (let i = 0; i < open.length; i++) {
      const m = open[i];
      if (!(m.length > t)) continue;
      const entries = coverage[i].slice().sort((p, q) => p.from - q.from);
      const ma = this.point(m.a);
      const report = (from: number, to: number): void => {
        out.push({
          a: m.a,
          b: m.b,
          from,
          to,
          point: vec3Add(ma, vec3Scale(m.direction, (from + to) / 2)),
        });
      };
      let reach = 0;
      for (const c of entries) {
        if (c.from - reach > t) report(reach, c.from);
        if (c.to > reach) reach = c.to;
      }
      if (m.length - reach > t) report(reach, m.length);
    }
    return out;
  }

  seamCandidates(seams: SeamCoverage = this.seamCoverage()): SeamCandidate[] {
    const { open, coverage, tolerance: t } = seams;
    const out: SeamCandidate[] = [];
    for (let i = 0; i < open.length; i++) {
      const m = open[i];
      if (!(m.length > t)) continue;
      const points: number[] = [];
      const welds: { vertex: number; target: number }[] = [];
      const welded = new Set<number>();
      for (const c of coverage[i]) {
        for (const [p, s] of [
          [c.endA, c.tA],
          [c.endB, c.tB],
        ] as const) {
          if (p === m.a || p === m.b) continue;
          if (s <= t || s >= m.length - t) {
            const target = s <= t ? m.a : m.b;
            if (welded.has(p)) continue;
            if (vec3Distance(this.point(p), this.point(target)) <= t) {
              welded.add(p);
              welds.push({ vertex: p, target });
            }
          } else if (!points.includes(p)) points.push(p);
        }
      }
      if (points.length > 0 || welds.length > 0) out.push({ a: m.a, b: m.b, points, welds });
    }
    return out;
  }

  edgesEndingInMiddle(seams: SeamCoverage = this.seamCoverage()): TJunction[] {
    const { open, coverage, tolerance: t } = seams;
    const out: TJunction[] = [];
    const seen = new Set<string>();
    for (let i = 0; i < open.length; i++) {
      const m = open[i];
      if (!(m.length > t)) continue;
      const ma = this.point(m.a);
      for (const c of coverage[i]) {
        for (const [p, s] of [
          [c.endA, c.tA],
          [c.endB, c.tB],
        ] as const) {
          if (!(s > t && s < m.length - t)) continue;
          if (p === m.a || p === m.b) continue;
          const key = p + ',' + m.a + ',' + m.b;
          if (seen.has(key)) continue;
          seen.add(key);
          const other = this.mesh.weldedNeighbours(p).find((n) => n !== m.a && n !== m.b) ?? p;
          const distance = vec3Distance(this.point(p), vec3Add(ma, vec3Scale(m.direction, s)));
          out.push({ end: p, other, a: m.a, b: m.b, t: s / m.length, distance });
        }
      }
    }
    return out;
  }

  private edgesWhere(test: (count: number) => boolean): WeldedEdge[] {
    const out: WeldedEdge[] = [];
    const edges = this.mesh.edgeIncidence();
    for (let i = 0; i < edges.count; i++)
      if (test(edges.size(i))) out.push({ a: edges.lower(i), b: edges.upper(i) });
    return out;
  }
  nonManifoldEdges(): WeldedEdge[] {
    return this.edgesWhere((n) => n > 2);
  }
  irregularEdges(): WeldedEdge[] {
    return this.edgesWhere((n) => n !== 2);
  }
  openEdgeCount(): number {
    let n = 0;
    const edges = this.mesh.edgeIncidence();
    for (let i = 0; i < edges.count; i++) if (edges.size(i) === 1) n++;
    return n;
  }

  /** Welded vertices whose triangles do not form one fan. */
  nonManifoldVertices(): number[] {
    const e = this.mesh;
    const out: number[] = [];
    for (const w of e.welded) {
      if (w.triangles.size < 2) continue;
      const nbrs = new Map<number, number[]>();
      let bad = false;
      const link = (u: number, v: number): boolean => {
        let l = nbrs.get(u);
        if (!l) nbrs.set(u, (l = []));
        if (l.includes(v)) return true;
        if (l.length === 2) return false;
        l.push(v);
        return true;
      };
      for (const t of w.triangles) {
        const others = e.weldedCorners(t).filter((q) => q !== w.index);
        if (others.length !== 2 || others[0] === others[1]) continue;
        if (!link(others[0], others[1]) || !link(others[1], others[0])) {
          bad = true;
          break;
        }
      }
      if (!bad) {
        if (nbrs.size < 2) continue;
        const start = nbrs.keys().next().value as number;
        const reached = new Set([start]);
        const queue = [start];
        while (queue.length > 0) {
          for (const y of nbrs.get(queue.pop()!)!) {
            if (reached.has(y)) continue;
            reached.add(y);
            queue.push(y);
          }
        }
        bad = reached.size !== nbrs.size;
      }
      if (bad) out.push(w.index);
    }
    return out;
  }

  /** Two-triangle edges that both triangles run the same way. */
  disagreeingEdges(): WeldedEdge[] {
    const e = this.mesh;
    const out: WeldedEdge[] = [];
    const edges = e.edgeIncidence();
    for (let k = 0; k < edges.count; k++) {
      if (edges.size(k) !== 2) continue;
      const u = e.weldedCorners(edges.triangle(k, 0));
      const v = e.weldedCorners(edges.triangle(k, 1));
      let same = false;
      for (let i = 0; i < 3 && !same; i++)
        for (let j = 0; j < 3; j++)
          if (u[i] === v[j] && u[(i + 1) % 3] === v[(j + 1) % 3]) {
            same = true;
            break;
          }
      if (same) out.push({ a: edges.lower(k), b: edges.upper(k) });
    }
    return out;
  }

  isOrientable(): boolean {
    return this.disagreeingEdges().length === 0;
  }

  /** Triangles joined across shared edges, largest part first (equal sizes in order of discovery). */
  connectedComponents(): number[][] {
    const e = this.mesh;
    const incidence = e.edgeIncidence();
    const visited = new Uint8Array(e.triangles.length);
    const comps: number[][] = [];
    for (let edge = 0; edge < incidence.count; edge++)
      for (let j = 0; j < incidence.size(edge); j++) {
        const start = incidence.triangle(edge, j);
        if (visited[start]) continue;
        const comp: number[] = [];
        visited[start] = 1;
        const stack = [start];
        while (stack.length > 0) {
          const x = stack.pop()!;
          comp.push(x);
          const c = e.weldedCorners(x);
          for (let i = 0; i < 3; i++) {
            const nb = incidence.find(c[i], c[(i + 1) % 3]);
            if (nb < 0) continue;
            for (let k = 0; k < incidence.size(nb); k++) {
              const y = incidence.triangle(nb, k);
              if (!visited[y]) {
                visited[y] = 1;
                stack.push(y);
              }
            }
          }
        }
        comps.push(comp);
      }
    return comps
      .map((c, i) => ({ c, i }))
      .sort((p, q) => q.c.length - p.c.length || p.i - q.i)
      .map((x) => x.c);
  }

  /** Triangles that repeat an earlier one with the same welded corners in the same cyclic order. */
  duplicateTriangles(): number[] {
    const e = this.mesh;
    const seen = new Set<string>();
    const out: number[] = [];
    for (let t = 0; t < e.triangles.length; t++) {
      if (e.isDeleted(t) || e.isCollapsed(t)) continue;
      const p = e.weldedCorners(t);
      const s = p[2] < p[0] && p[2] < p[1] ? 2 : p[1] < p[0] ? 1 : 0;
      const key = p[s] + ',' + p[(s + 1) % 3] + ',' + p[(s + 2) % 3];
      if (seen.has(key)) out.push(t);
      else seen.add(key);
    }
    return out;
  }

  isCollapsedTriangle(t: number): boolean {
    return this.mesh.isCollapsed(t);
  }

  degenerateTriangles(): number[] {
    const e = this.mesh;
    const out: number[] = [];
    for (let t = 0; t < e.triangles.length; t++) {
      if (e.isDeleted(t)) continue;
      if (e.isCollapsed(t) || isDegenerateTriangle(e.editableTriangle(t))) out.push(t);
    }
    return out;
  }

  /** Pairs (lower, higher) of live triangles whose interiors cross, at the weld distance. */
  selfIntersectingPairs(): [number, number][] {
    const out: [number, number][] = [];
    this.forEachCrossingPair((i, j) => {
      out.push([i, j]);
      return true;
    });
    return out;
  }

  /** Whether any two triangles' interiors cross: the search of selfIntersectingPairs, ended at the first pair. */
  hasSelfIntersections(): boolean {
    let found = false;
    this.forEachCrossingPair(() => {
      found = true;
      return false;
    });
    return found;
  }

  /** Visits the crossing pairs (i < j) in order of i, then as the box tree answers; the visit answers whether to go on. */
  private forEachCrossingPair(visit: (i: number, j: number) => boolean): void {
    const e = this.mesh;
    const items: number[] = [];
    for (let t = 0; t < e.triangles.length; t++)
      if (!e.isDeleted(t) && !e.isCollapsed(t)) items.push(t);
    if (items.length < 2) return;
    const tris: Triangle3[] = new Array(e.triangles.length);
    const boxes: Box3[] = new Array(e.triangles.length);
    for (const t of items) {
      const tri = e.editableTriangle(t);
      tris[t] = tri;
      boxes[t] = boxOfTriangle(tri);
    }
    const tree = new BoundingVolumeTree<number>(items, (t) => boxes[t]);
    const w = e.weldDistance();
    for (const i of items) {
      const ti = tris[i];
      for (const j of tree.query(boxes[i])) {
        if (j <= i) continue;
        if (triangleInteriorsIntersect(ti, tris[j], w) && !visit(i, j)) return;
      }
    }
  }

  // ---- shells ----

  shellsWithNesting(open: readonly HalfEdge[], coverage: readonly CoverageEntry[][]): Shell[] {
    const e = this.mesh;
    const uf = new UnionFind(e.triangles.length);
    const edges = e.edgeIncidence();
    for (let k = 0; k < edges.count; k++)
      for (let i = 1; i < edges.size(k); i++) uf.union(edges.triangle(k, 0), edges.triangle(k, i));
    for (let i = 0; i < open.length; i++)
      for (const c of coverage[i]) uf.union(open[i].triangle, c.triangle);
    const groups = new Map<number, number[]>();
    for (let t = 0; t < e.triangles.length; t++) {
      if (e.isDeleted(t) || e.isCollapsed(t)) continue;
      const r = uf.find(t);
      const g = groups.get(r);
      if (g) g.push(t);
      else groups.set(r, [t]);
    }
    const w = e.weldDistance();
    const shells: (Shell & { box: Box3; point: Vec3 })[] = [];
    for (const triangles of groups.values()) {
      const first = e.editableTriangle(triangles[0]);
      const o = first.a;
      let volume = 0;
      let area = 0;
      const box = new Box3();
      let best = -1;
      let point = o;
      for (const t of triangles) {
        const tri = e.editableTriangle(t);
        const a = vec3Sub(tri.a, o);
        const b = vec3Sub(tri.b, o);
        const c = vec3Sub(tri.c, o);
        volume += vec3Dot(a, vec3Cross(b, c)) / 6;
        const ta = triangleArea(tri.a, tri.b, tri.c);
        area += ta;
        box.addPoint(tri.a).addPoint(tri.b).addPoint(tri.c);
        if (ta > best) {
          best = ta;
          point = rawVec3(
            (tri.a.x + tri.b.x + tri.c.x) / 3,
            (tri.a.y + tri.b.y + tri.c.y) / 3,
            (tri.a.z + tri.b.z + tri.c.z) / 3,
          );
        }
      }
      shells.push({
        triangles,
        volume,
        area,
        thin: isThinShell(volume, area, w),
        depth: 0,
        box,
        point,
      });
    }
    if (shells.length >= 2) {
      for (const f of shells) {
        const margin = 1e-9 * f.box.size().length();
        let test: InsideTest | null = null;
        for (const h of shells) {
          if (h === f || !(Math.abs(h.volume) < Math.abs(f.volume))) continue;
          if (!boxWithin(h.box, f.box, margin)) continue;
          test ??= new InsideTest(
            f.triangles.map((t) => e.editableTriangle(t)),
            'parity',
          );
          if (test.isInside(h.point)) h.depth++;
        }
      }
    }
    return shells.map(({ triangles, volume, area, thin, depth }) => ({
      triangles,
      volume,
      area,
      thin,
      depth,
    }));
  }

  // ---- boundary loops ----

  /** Closed loops of the one-triangle edges, each walk starting at its first edge's smaller end. */
  boundaryLoops(): number[][] {
    const rims: RimEdge[] = [];
    const edges = this.mesh.edgeIncidence();
    for (let k = 0; k < edges.count; k++)
      if (edges.size(k) === 1)
        rims.push({ a: edges.lower(k), b: edges.upper(k), triangle: edges.triangle(k, 0) });
    return this.walkRims(rims, false, Infinity);
  }

  /** Closed loops of the open half-edges, in their turning direction. */
  openBoundaryLoops(maxLength = Infinity): number[][] {
    const table = this.halfEdgeTable();
    const rims = table.open.map((h) => ({
      a: table.from[h],
      b: table.to[h],
      triangle: table.triangle[h],
    }));
    return this.walkRims(rims, true, maxLength);
  }

  /**
   * Walks rim edges into loops. Rims are filed by their ends, as a directed
   * pair or (undirected) lower end first; from a rim's far end the walk takes
   * the first unvisited rim filed under the next edge: for directed rims
   * running on, then running back.
   */
  private walkRims(edges: readonly RimEdge[], directed: boolean, maxLength: number): number[][] {
    const loops: number[][] = [];
    const filed = new PairTable(edges.length);
    const byPair: number[][] = [];
    const fileUnder = (a: number, b: number): number =>
      directed || a < b ? filed.add(a, b) : filed.add(b, a);
    edges.forEach((r, i) => {
      const k = fileUnder(r.a, r.b);
      if (k === byPair.length) byPair.push([i]);
      else byPair[k].push(i);
    });
    const visited = new Uint8Array(edges.length);
    const firstUnvisited = (k: number): number => {
      if (k < 0) return -1;
      for (const idx of byPair[k]) if (!visited[idx]) return idx;
      return -1;
    };
    for (let e0 = 0; e0 < edges.length; e0++) {
      if (visited[e0]) continue;
      let cur = e0;
      let a = edges[e0].a;
      let b = edges[e0].b;
      const walk: number[] = [];
      let closed = false;
      for (;;) {
        visited[cur] = 1;
        walk.push(a);
        if (b === walk[0]) {
          closed = true;
          break;
        }
        if (walk.length > maxLength) break;
        const f = this.nextRimVertex(b, a, edges[cur].triangle);
        if (f === null) break;
        let next: number;
        if (directed) {
          next = firstUnvisited(filed.find(b, f));
          if (next < 0) next = firstUnvisited(filed.find(f, b));
        } else next = firstUnvisited(b < f ? filed.find(b, f) : filed.find(f, b));
        if (next < 0) break;
        cur = next;
        a = b;
        b = f;
      }
      if (closed) splitSimpleLoops(walk, loops);
    }
    return loops;
  }

  /** The vertex after the rim edge prev -> pivot of triangle t: turn around pivot until an edge has no other triangle. */
  private nextRimVertex(pivot: number, prev: number, t: number): number | null {
    const e = this.mesh;
    const turns = e.welded[pivot].triangles.size + 1;
    for (let i = 0; i < turns; i++) {
      const f = e.weldedCorners(t).find((q) => q !== pivot && q !== prev);
      if (f === undefined) return null;
      const next = e.edgeTriangles(pivot, f).find((x) => x !== t);
      if (next === undefined) return f;
      t = next;
      prev = f;
    }
    return null;
  }

  /**
   * Every edge joins exactly two live triangles that run it in opposite
   * directions: no open, seamed, non-manifold or disagreeing edge, and no
   * triangle with two corners welded together. Says nothing about crossings.
   */
  everyEdgeJoinsTwo(): boolean {
    const e = this.mesh;
    if (e.liveTriangleCount() === 0) return false;
    const seen = directedEdgeTable.reset(3 * e.liveTriangleCount());
    for (let t = 0; t < e.triangles.length; t++) {
      if (e.isDeleted(t)) continue;
      const [a, b, c] = e.weldedCorners(t);
      if (a === b || b === c || c === a) return false;
      // Each directed edge once: a second one runs the edge the same way.
      let known = seen.size;
      if (seen.add(a, b) !== known++ || seen.add(b, c) !== known++ || seen.add(c, a) !== known)
        return false;
    }
    for (let k = 0; k < seen.size; k++)
      if (seen.find(seen.secondOf[k], seen.firstOf[k]) < 0) return false;
    return true;
  }

  isWatertight(): boolean {
    const e = this.mesh;
    if (e.liveTriangleCount() === 0) return false;
    if (!this.isOrientable()) return false;
    const { open, coverage, tolerance } = this.seamCoverage();
    if (this.uncoveredBoundary(open, coverage, tolerance).length > 0) return false;
    for (const s of this.shellsWithNesting(open, coverage))
      if (s.thin || s.volume > 0 !== (s.depth % 2 === 0)) return false;
    return !this.hasSelfIntersections();
  }
}

function boxOfTriangle(t: { a: Vec3Like; b: Vec3Like; c: Vec3Like }): Box3 {
  return new Box3().addPoint(t.a).addPoint(t.b).addPoint(t.c);
}

/** inner lies within outer grown by the margin. */
function boxWithin(inner: Box3, outer: Box3, margin: number): boolean {
  const l = outer.lower;
  const h = outer.higher;
  return (
    inner.lower.x >= l.x - margin &&
    inner.lower.y >= l.y - margin &&
    inner.lower.z >= l.z - margin &&
    inner.higher.x <= h.x + margin &&
    inner.higher.y <= h.y + margin &&
    inner.higher.z <= h.z + margin
  );
}

function holeReport(points: Vec3[]): HoleReport {
  const n = points.length;
  let perimeter = 0;
  for (let i = 1; i < n; i++) perimeter += vec3Distance(points[i - 1], points[i]);
  perimeter += vec3Distance(points[n - 1], points[0]);
  let sx = 0;
  let sy = 0;
  let sz = 0;
  for (const p of points) {
    sx += p.x;
    sy += p.y;
    sz += p.z;
  }
  return {
    edgeCount: n,
    perimeter,
    center: rawVec3(sx / n, sy / n, sz / n),
    normal: newellNormal(points) ?? rawVec3(0, 0, 1),
  };
}

/** The classification report of the mesh, with the rules of the native engine's. */
export function classifyMesh(mesh: EditableMesh, options: ClassifyOptions = {}): MeshReport {
  const a = new MeshAnalysis(mesh);
  const boundaryEdgeCount = a.openEdgeCount();
  const nonManifoldEdgeCount = a.nonManifoldEdges().length;
  const nonManifoldVertexCount = a.nonManifoldVertices().length;
  let tJunctionCount = 0;
  let gaps: BoundaryGap[] = [];
  if (boundaryEdgeCount > 0) {
    const seams = a.seamCoverage();
    tJunctionCount = a.edgesEndingInMiddle(seams).length;
    gaps = a.uncoveredBoundary(seams.open, seams.coverage, seams.tolerance);
  }
  const degenerateTriangleCount = a.degenerateTriangles().length;
  const duplicateTriangleCount = a.duplicateTriangles().length;
  const componentCount = a.connectedComponents().length;
  const isOrientable = a.isOrientable();
  const selfIntersectionCount =
    options.findSelfIntersections === false ? -1 : a.selfIntersectingPairs().length;
  let holes: HoleReport[] = [];
  if (gaps.length > 0) {
    const holeEdges = new Set(gaps.map((g) => edgeKey(g.a, g.b)));
    for (const loop of a.boundaryLoops()) {
      const n = loop.length;
      let isHole = false;
      for (let i = 0; i < n && !isHole; i++)
        if (holeEdges.has(edgeKey(loop[i], loop[(i + 1) % n]))) isHole = true;
      if (isHole) holes.push(holeReport(loop.map((w) => mesh.welded[w].position)));
    }
    holes = holes
      .map((h, i) => ({ h, i }))
      .sort((p, q) => byPerimeterDescending(p.h.perimeter, q.h.perimeter) || p.i - q.i)
      .map((x) => x.h);
  }
  let watertightClass: WatertightClass;
  if (gaps.length > 0) watertightClass = 'non-watertight';
  else if (boundaryEdgeCount > 0 || nonManifoldEdgeCount > 0 || nonManifoldVertexCount > 0)
    watertightClass = 'watertight';
  else watertightClass = 'manifold-watertight';
  const { volume, area } = volumeAndArea(mesh.liveTriangles());
  let positionCount = 0;
  for (const w of mesh.welded) if (w.triangles.size > 0) positionCount++;
  return {
    watertightClass,
    triangleCount: mesh.liveTriangleCount(),
    positionCount,
    boundaryEdgeCount,
    holes,
    nonManifoldEdgeCount,
    nonManifoldVertexCount,
    tJunctionCount,
    degenerateTriangleCount,
    duplicateTriangleCount,
    componentCount,
    selfIntersectionCount,
    isOrientable,
    volume,
    surfaceArea: area,
    aabb: mesh.bounds.clone(),
  };
}

/** Larger perimeters first; perimeters that are not numbers last. */
function byPerimeterDescending(p: number, q: number): number {
  const pn = Number.isNaN(p);
  const qn = Number.isNaN(q);
  if (pn || qn) return pn === qn ? 0 : pn ? 1 : -1;
  return p === q ? 0 : q > p ? 1 : -1;
}
