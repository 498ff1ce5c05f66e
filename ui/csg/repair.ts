// Repairs of an editable mesh, steered by the analysis: degenerate
// triangles, unwelded seams, duplicates, non-manifold edges and vertices,
// wrong or inconsistent winding, small stray parts and holes. Every
// operation leaves a valid mesh: an edit that would flip, cross or fail is
// simply not made.

import { triangleInteriorsIntersect } from '../geometry/triangle-predicates';
import { Triangle3 } from '../geometry/triangle3';
import { triangulate } from '../geometry/triangulate';
import { Vec2 } from '../geometry/vec2';
import {
  Vec3,
  leastAlignedAxis,
  vec3Add,
  vec3Cross,
  vec3DistanceSquared,
  vec3Dot,
  vec3Length,
  vec3Normalize,
  vec3Scale,
  vec3Sub,
  type Vec3Like,
} from '../geometry/vec3';
import { MaterialTable, TriMesh, rawVec3, type VertexRecord } from '../mesh/trimesh';
import { MeshAnalysis, isThinShell, newellNormal } from './analysis';
import { edgeKey, editableFrom, editableToMesh, type EditableMesh } from './editable-mesh';
import { MeshSimplifier, QuadricDecimator } from './simplify';

// ---- plane frames ----

export interface PlaneFrame {
  origin: Vec3;
  u: Vec3;
  v: Vec3;
  normal: Vec3;
  centerU: number;
  centerV: number;
  scale: number;
}

/** A 2D frame of the plane through origin with the normal, centred and scaled on the points. */
export function planeFrameFor(
  normal: Vec3Like,
  origin: Vec3Like,
  points: readonly Vec3Like[],
): PlaneFrame {
  let n = vec3Normalize(normal);
  if (n.x === 0 && n.y === 0 && n.z === 0) n = new Vec3(0, 0, 1);
  const u = vec3Normalize(vec3Cross(leastAlignedAxis(n), n));
  const v = vec3Normalize(vec3Cross(n, u));
  const o = rawVec3(origin.x, origin.y, origin.z);
  if (points.length === 0)
    return { origin: o, u, v, normal: n, centerU: 0, centerV: 0, scale: 1e-12 };
  let lu = Infinity;
  let hu = -Infinity;
  let lv = Infinity;
  let hv = -Infinity;
  for (const p of points) {
    const d = vec3Sub(p, o);
    const a = vec3Dot(d, u);
    const b = vec3Dot(d, v);
    if (a < lu) lu = a;
    if (a > hu) hu = a;
    if (b < lv) lv = b;
    if (b > hv) hv = b;
  }
  return {
    origin: o,
    u,
    v,
    normal: n,
    centerU: (lu + hu) / 2,
    centerV: (lv + hv) / 2,
    scale: Math.max((hu - lu) / 2, (hv - lv) / 2, 1e-12),
  };
}
export function toPlane2d(f: PlaneFrame, p: Vec3Like): Vec2 {
  const d = vec3Sub(p, f.origin);
  return new Vec2((vec3Dot(d, f.u) - f.centerU) / f.scale, (vec3Dot(d, f.v) - f.centerV) / f.scale);
}
export function fromPlane2d(f: PlaneFrame, p: Vec2): Vec3 {
  const a = p.x * f.scale + f.centerU;
  const b = p.y * f.scale + f.centerV;
  return rawVec3(
    f.origin.x + f.u.x * a + f.v.x * b,
    f.origin.y + f.u.y * a + f.v.y * b,
    f.origin.z + f.u.z * a + f.v.z * b,
  );
}

/** Newell normal exists and no point leaves the plane through the first by more than a tenth of the extent. */
function isRoughlyPlanar(points: readonly Vec3Like[]): boolean {
  const n = newellNormal(points);
  if (!n) return false;
  let e = 0;
  let f = 0;
  for (const p of points) {
    const d = vec3Sub(p, points[0]);
    e = Math.max(e, vec3Length(d));
    f = Math.max(f, Math.abs(vec3Dot(d, n)));
  }
  return f <= 0.1 * e;
}

function triangleVolumeFrom(o: Vec3Like, a: Vec3Like, b: Vec3Like, c: Vec3Like): number {
  return vec3Dot(vec3Sub(a, o), vec3Cross(vec3Sub(b, o), vec3Sub(c, o))) / 6;
}

/** Too thin to keep: no longest edge, or an area below 1e-7 of the longest squared edge. */
function isSliver(a: Vec3Like, b: Vec3Like, c: Vec3Like): boolean {
  const longest2 = Math.max(
    vec3DistanceSquared(a, b),
    vec3DistanceSquared(b, c),
    vec3DistanceSquared(c, a),
  );
  if (!(longest2 > 0)) return true;
  return vec3Length(vec3Cross(vec3Sub(b, a), vec3Sub(c, a))) / 2 < 1e-7 * longest2;
}

export interface FillHolesResult {
  degenerateRemoved: number;
  seamsWelded: number;
  holesFilled: number;
  nonManifoldRemoved: number;
  thinRemoved: number;
}

export class MeshRepair {
  readonly repairTolerance: number;

  constructor(readonly mesh: EditableMesh) {
    this.repairTolerance = 2 * mesh.weldDistance();
  }

  private analysis(): MeshAnalysis {
    return new MeshAnalysis(this.mesh);
  }

  /** Merges c into b unless a triangle of c that does not use b would turn over. */
  collapseIfNoFlip(b: number, c: number): boolean {
    const e = this.mesh;
    if (b === c || !e.isLiveWelded(b) || !e.isLiveWelded(c)) return false;
    const pb = e.welded[b].position;
    for (const t of e.welded[c].triangles) {
      if (e.weldedCorners(t).includes(b)) continue;
      const before = e.triangleNormalOf(t);
      const after = e.normalWithMoved(t, c, pb);
      if (before && after && vec3Dot(before, after) < 0) return false;
    }
    return e.mergeWeldedVertex(b, c);
  }

  removeDegenerate(): number {
    const e = this.mesh;
    const r2 = this.repairTolerance * this.repairTolerance;
    let count = 0;
    for (const t of this.analysis().degenerateTriangles()) {
      if (e.isDeleted(t)) continue;
      count++;
      if (e.isCollapsed(t)) {
        e.deleteTriangle(t);
        continue;
      }
      const c = e.weldedCorners(t);
      const edges = [0, 1, 2].map((i) => {
        const a = c[i];
        const b = c[(i + 1) % 3];
        return {
          a,
          b,
          third: c[(i + 2) % 3],
          l2: vec3DistanceSquared(e.welded[a].position, e.welded[b].position),
        };
      });
      let shortest = edges[0];
      let longest = edges[0];
      for (const x of edges) {
        if (x.l2 < shortest.l2) shortest = x;
        if (x.l2 > longest.l2) longest = x;
      }
      if (shortest.l2 <= r2) {
        const na = e.welded[shortest.a].triangles.size;
        const nb = e.welded[shortest.b].triangles.size;
        const [keep, drop] = nb > na ? [shortest.b, shortest.a] : [shortest.a, shortest.b];
        if (!this.collapseIfNoFlip(keep, drop)) count--;
        continue;
      }
      e.deleteTriangle(t);
      for (const n of e.edgeTriangles(longest.a, longest.b))
        e.splitEdgeAt(n, longest.a, longest.b, [longest.third]);
    }
    return count;
  }

  weldSeams(passes = 8): number {
    const e = this.mesh;
    let changes = 0;
    for (let pass = 0; pass < passes; pass++) {
      const candidates = this.analysis().seamCandidates();
      if (candidates.length === 0) break;
      let passChanges = 0;
      for (const c of candidates) {
        if (c.points.length > 0 && e.isLiveWelded(c.a) && e.isLiveWelded(c.b))
          for (const t of e.edgeTriangles(c.a, c.b))
            if (e.splitEdgeAt(t, c.a, c.b, c.points).length > 0) passChanges++;
        for (const w of c.welds) if (this.collapseIfNoFlip(w.target, w.vertex)) passChanges++;
      }
      changes += passChanges;
      if (passChanges === 0) break;
    }
    return changes;
  }

  fixNonManifold(): { edgesFixed: number; trianglesRemoved: number } {
    const e = this.mesh;
    let edgesFixed = 0;
    let trianglesRemoved = 0;
    const edges = e.edgeIncidence();
    for (let k = 0; k < edges.count; k++) {
      // An edge of at most two triangles has nothing to remove.
      if (edges.size(k) <= 2) continue;
      const live = edges.list(k).filter((t) => !e.isDeleted(t));
      if (live.length <= 2) continue;
      const seen = new Set<string>();
      let removed = 0;
      for (const t of live) {
        const key = e
          .weldedCorners(t)
          .slice()
          .sort((p, q) => p - q)
          .join(',');
        if (seen.has(key)) {
          e.deleteTriangle(t);
          removed++;
        } else seen.add(key);
      }
      if (removed > 0) edgesFixed++;
      trianglesRemoved += removed;
    }
    return { edgesFixed, trianglesRemoved };
  }

  removeDuplicates(): void {
    for (const t of this.analysis().duplicateTriangles()) this.mesh.deleteTriangle(t);
  }

  /** Deletes small open parts (under 0.1 % of the area, touching a gap); closed parts stay however small. */
  removeTinyComponents(): void {
    const e = this.mesh;
    const a = this.analysis();
    const comps = a.connectedComponents();
    if (comps.length < 2) return;
    const areaOf = (c: number[]) => c.reduce((s, t) => s + e.editableTriangle(t).area(), 0);
    const areas = comps.map(areaOf);
    const total = areas.reduce((s, x) => s + x, 0);
    if (!(total > 0)) return;
    const { open, coverage, tolerance } = a.seamCoverage();
    const gapEdges = new Set(
      a.uncoveredBoundary(open, coverage, tolerance).map((g) => edgeKey(g.a, g.b)),
    );
    for (let i = 1; i < comps.length; i++) {
      if (!(areas[i] < 0.001 * total)) continue;
      const touches = comps[i].some((t) => {
        const c = e.weldedCorners(t);
        return [0, 1, 2].some((k) => gapEdges.has(edgeKey(c[k], c[(k + 1) % 3])));
      });
      if (touches) for (const t of comps[i]) e.deleteTriangle(t);
    }
  }

  private flip(t: number): void {
    const tri = this.mesh.triangles[t];
    const b = tri.b;
    tri.b = tri.c;
    tri.c = b;
  }

  /** Makes neighbours across two-triangle edges agree with the triangle the flood came from. */
  propagateWinding(): void {
    const e = this.mesh;
    const visited = new Uint8Array(e.triangles.length + 1);
    for (let start = 0; start < e.triangles.length; start++) {
      if (e.isDeleted(start) || visited[start]) continue;
      visited[start] = 1;
      const queue = [start];
      for (let h = 0; h < queue.length; h++) {
        const t = queue[h];
        const c = e.weldedCorners(t);
        for (let i = 0; i < 3; i++) {
          const a = c[i];
          const b = c[(i + 1) % 3];
          if (a === b) continue;
          const on = e.edgeTriangles(a, b);
          if (on.length !== 2) continue;
          const o = on[0] === t ? on[1] : on[0];
          if (visited[o]) continue;
          const d = e.weldedCorners(o);
          let same = false;
          for (let j = 0; j < 3; j++) if (d[j] === a && d[(j + 1) % 3] === b) same = true;
          if (same) this.flip(o);
          visited[o] = 1;
          queue.push(o);
        }
      }
    }
  }

  /** Flips every shell whose volume sign disagrees with its nesting depth. */
  orientShellsOutward(): void {
    const a = this.analysis();
    const { open, coverage } = a.seamCoverage();
    for (const s of a.shellsWithNesting(open, coverage)) {
      if (s.thin || s.volume > 0 === (s.depth % 2 === 0)) continue;
      for (const t of s.triangles) this.flip(t);
    }
  }

  // ---- splitting vertices apart ----

  private freeSpot(p: Vec3Like, d: Vec3Like, exclude: number): Vec3 {
    const w = this.mesh.weldDistance();
    for (let k = 0; k < 8; k++) {
      const q = vec3Add(p, vec3Scale(d, 1.5 * w * k));
      if (!this.mesh.weldedVerticesNear(q, 1.4 * w).some((x) => x.index !== exclude)) return q;
    }
    return rawVec3(p.x, p.y, p.z);
  }

  /** Moves a split vertex a little toward its own triangles, so that welding again keeps it apart. */
  nudgeSplitVertex(w: number, triangles: Iterable<number>): void {
    const e = this.mesh;
    const p = e.welded[w].position;
    let sum = new Vec3();
    for (const t of triangles)
      for (const q of e.weldedCorners(t)) {
        if (q === w) continue;
        sum = vec3Add(sum, vec3Normalize(vec3Sub(e.welded[q].position, p)));
      }
    if (sum.x === 0 && sum.y === 0 && sum.z === 0) return;
    const d = vec3Normalize(sum);
    e.moveWelded(w, this.freeSpot(vec3Add(p, vec3Scale(d, 2 * e.weldDistance())), d, w));
  }

  private splitOff(w: number, triangles: number[]): void {
    const fresh = this.mesh.splitWeldedVertex(w, triangles);
    this.nudgeSplitVertex(fresh, triangles);
  }

  /** Floods across edges of exactly two triangles; largest first. */
  manifoldComponents(): number[][] {
    const e = this.mesh;
    const visited = new Uint8Array(e.triangles.length);
    const comps: number[][] = [];
    for (let s = 0; s < e.triangles.length; s++) {
      if (e.isDeleted(s) || visited[s] || e.isCollapsed(s)) continue;
      visited[s] = 1;
      const comp = [s];
      for (let h = 0; h < comp.length; h++) {
        const c = e.weldedCorners(comp[h]);
        for (let i = 0; i < 3; i++) {
          const on = e.edgeTriangles(c[i], c[(i + 1) % 3]);
          if (on.length !== 2) continue;
          for (const o of on)
            if (!visited[o]) {
              visited[o] = 1;
              comp.push(o);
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

  separateTouchingComponents(): void {
    const e = this.mesh;
    const comps = this.manifoldComponents();
    for (let k = 1; k < comps.length; k++) {
      const own = new Set(comps[k]);
      const vertices = new Set<number>();
      for (const t of comps[k]) for (const w of e.weldedCorners(t)) vertices.add(w);
      for (const w of vertices) {
        const mine = [...e.welded[w].triangles].filter((t) => own.has(t));
        if (mine.length > 0 && mine.length < e.welded[w].triangles.size) this.splitOff(w, mine);
      }
    }
  }

  /** The edge's triangles ordered by the angle of their apex around it (a -> b). */
  sortAroundEdge(a: number, b: number, triangles: readonly number[]): number[] {
    const e = this.mesh;
    const pa = e.welded[a].position;
    const axis = vec3Normalize(vec3Sub(e.welded[b].position, pa));
    const dirs = triangles.map((t) => {
      const apex = e.weldedCorners(t).find((q) => q !== a && q !== b);
      if (apex === undefined) return null;
      const d = vec3Sub(e.welded[apex].position, pa);
      const perp = vec3Sub(d, vec3Scale(axis, vec3Dot(d, axis)));
      const len = vec3Length(perp);
      return len > 0 ? vec3Scale(perp, 1 / len) : null;
    });
    const ref = dirs.find((d) => d !== null) ?? null;
    const side = ref ? vec3Cross(axis, ref) : null;
    const angle = dirs.map((d) => {
      if (!d || !ref || !side) return 0;
      const x = Math.atan2(vec3Dot(d, side), vec3Dot(d, ref));
      return x < 0 ? x + 2 * Math.PI : x;
    });
    return triangles
      .map((t, i) => ({ t, a: angle[i], i }))
      .sort((p, q) => p.a - q.a || p.i - q.i)
      .map((x) => x.t);
  }

  private runsForward(t: number, a: number, b: number): boolean {
    const c = this.mesh.weldedCorners(t);
    for (let i = 0; i < 3; i++) if (c[i] === a && c[(i + 1) % 3] === b) return true;
    return false;
  }

  /** Pairs of a triangle running a -> b with the next one after it running b -> a; none when some stays alone. */
  pairFacesAroundEdge(a: number, b: number, sorted: readonly number[]): [number, number][] {
    const n = sorted.length;
    const paired = new Uint8Array(n);
    const pairs: [number, number][] = [];
    for (let i = 0; i < n; i++) {
      if (paired[i] || !this.runsForward(sorted[i], a, b)) continue;
      for (let k = 1; k < n; k++) {
        const j = (i + k) % n;
        if (paired[j] || this.runsForward(sorted[j], a, b)) continue;
        paired[i] = paired[j] = 1;
        pairs.push([sorted[i], sorted[j]]);
        break;
      }
    }
    return paired.every((x) => x === 1) ? pairs : [];
  }

  /** The triangles of `end` reached from the pair without crossing the edge end-other. */
  private fanThroughEdge(pair: readonly number[], end: number, other: number): number[] {
    const e = this.mesh;
    const fan = new Set(pair);
    const queue = [...pair];
    for (let h = 0; h < queue.length; h++) {
      for (const q of e.weldedCorners(queue[h])) {
        if (q === end || q === other) continue;
        for (const t of e.edgeTriangles(end, q))
          if (!fan.has(t)) {
            fan.add(t);
            queue.push(t);
          }
      }
    }
    return [...fan];
  }

  splitNonManifoldEdges(): void {
    const e = this.mesh;
    const edges = e.edgeIncidence();
    for (let k = 0; k < edges.count; k++) {
      if (edges.size(k) < 4) continue;
      const live = edges.list(k).filter((t) => !e.isDeleted(t));
      if (live.length < 4 || live.length % 2 !== 0) continue;
      const a = edges.lower(k);
      const b = edges.upper(k);
      const pairs = this.pairFacesAroundEdge(a, b, this.sortAroundEdge(a, b, live));
      if (pairs.length < 2) continue;
      for (let p = 1; p < pairs.length; p++)
        for (const [end, other] of [
          [a, b],
          [b, a],
        ]) {
          const fan = this.fanThroughEdge(pairs[p], end, other).filter((t) =>
            e.welded[end].triangles.has(t),
          );
          if (fan.length > 0 && fan.length < e.welded[end].triangles.size) this.splitOff(end, fan);
        }
    }
  }

  /** w's triangles grouped into fans joined across edges at w. */
  fanGroups(w: number): number[][] {
    const e = this.mesh;
    const left = new Set(e.welded[w].triangles);
    const groups: number[][] = [];
    for (const start of e.welded[w].triangles) {
      if (!left.has(start)) continue;
      left.delete(start);
      const g = [start];
      for (let h = 0; h < g.length; h++)
        for (const q of e.weldedCorners(g[h])) {
          if (q === w) continue;
          for (const t of e.edgeTriangles(w, q))
            if (left.has(t)) {
              left.delete(t);
              g.push(t);
            }
        }
      groups.push(g);
    }
    return groups;
  }

  // ---- closing holes ----

  private addTriangleUnlessDegenerate(w1: number, w2: number, w3: number, third: number): boolean {
    const e = this.mesh;
    const p1 = e.welded[w1].position;
    const p2 = e.welded[w2].position;
    const p3 = e.welded[w3].position;
    if (isSliver(p1, p2, p3)) return false;
    e.linkTriangle(e.addTriangle(e.welded[w1].vertices[0], e.welded[w2].vertices[0], third));
    return true;
  }

  /** A valid triangulation of the loop's points in their own frame, as index triples, or null. */
  private planarTriangulation(
    points: readonly Vec3[],
    normal: Vec3Like,
  ): [number, number, number][] | null {
    const frame = planeFrameFor(normal, points[0], points);
    const idx = triangulate(points.map((p) => toPlane2d(frame, p)));
    if (!idx || idx.length !== 3 * (points.length - 2)) return null;
    const out: [number, number, number][] = [];
    for (let k = 0; k < idx.length; k += 3) {
      const [i, j, l] = [idx[k], idx[k + 1], idx[k + 2]];
      if (isSliver(points[i], points[j], points[l])) return null;
      out.push([i, j, l]);
    }
    return out;
  }

  /** Closes one loop of welded vertices; whether it succeeded. */
  fillHoleLoop(loop: readonly number[]): boolean {
    const e = this.mesh;
    const points = loop.map((w) => e.welded[w].position);
    const n = newellNormal(points);
    let extent = 0;
    let offset = 0;
    for (const p of points) {
      const d = vec3Sub(p, points[0]);
      extent = Math.max(extent, vec3Length(d));
      if (n) offset = Math.max(offset, Math.abs(vec3Dot(d, n)));
    }
    if (!(extent > 0)) return false;
    if (n && offset <= 0.1 * extent) {
      const tris = this.planarTriangulation(points, n);
      if (tris) {
        for (const [i, j, k] of tris)
          this.addTriangleUnlessDegenerate(
            loop[i],
            loop[k],
            loop[j],
            e.welded[loop[j]].vertices[0],
          );
        return true;
      }
    }
    if (this.splitLoopFill(loop)) return true;
    return this.fanFill(loop);
  }

  /** Cuts the loop into roughly planar pieces, from the start that closes it with the largest volume. */
  splitLoopFill(loop: readonly number[]): boolean {
    const e = this.mesh;
    const n = loop.length;
    if (n < 4 || n > 256) return false;
    const pos = (w: number) => e.welded[w].position;
    const around = new Set<number>();
    for (const w of loop) for (const t of e.welded[w].triangles) around.add(t);
    const aroundTriangles = [...around].map((t) => e.editableTriangle(t));
    const o = pos(loop[0]);
    let best: { volume: number; triangles: [number, number, number][] } | null = null;
    for (let s = 0; s < n; s++) {
      const seq = [...loop.slice(s), ...loop.slice(0, s), loop[s]];
      const pieces: number[][] = [];
      let piece = [seq[0]];
      for (let i = 1; i < seq.length; i++) {
        const v = seq[i];
        const tentative = [...piece, v];
        if (tentative.length <= 3 || isRoughlyPlanar(tentative.map(pos))) piece = tentative;
        else {
          pieces.push(piece);
          piece = [piece[piece.length - 1], v];
        }
      }
      // The last piece ends at the start vertex.
      pieces.push(piece);
      if (pieces.length < 2 || pieces.some((p) => p.length < 3)) continue;
      if (pieces.length > 2) pieces.push(pieces.map((p) => p[0]));
      const made: [number, number, number][] = [];
      let ok = true;
      for (const p of pieces) {
        const pts = p.map(pos);
        const normal = newellNormal(pts);
        if (!normal || !isRoughlyPlanar(pts)) {
          ok = false;
          break;
        }
        const tris = this.planarTriangulation(pts, normal);
        if (!tris) {
          ok = false;
          break;
        }
        for (const [i, j, k] of tris) made.push([p[i], p[k], p[j]]);
      }
      if (!ok) continue;
      const triangles = made.map(([a, b, c]) => new Triangle3(pos(a), pos(b), pos(c)));
      let crossing = false;
      for (let i = 0; i < triangles.length && !crossing; i++) {
        for (const t of aroundTriangles)
          if (triangleInteriorsIntersect(triangles[i], t)) {
            crossing = true;
            break;
          }
        for (let j = i + 1; j < triangles.length && !crossing; j++)
          if (triangleInteriorsIntersect(triangles[i], triangles[j])) crossing = true;
      }
      if (crossing) continue;
      let volume = 0;
      for (const t of triangles) volume += triangleVolumeFrom(o, t.a, t.b, t.c);
      if (!best || volume > best.volume) best = { volume, triangles: made };
    }
    if (!best) return false;
    for (const [a, b, c] of best.triangles)
      this.addTriangleUnlessDegenerate(a, b, c, e.welded[c].vertices[0]);
    return true;
  }

  /** A fan around a new vertex at the loop's centre. */
  fanFill(loop: readonly number[]): boolean {
    const e = this.mesh;
    const points = loop.map((w) => e.welded[w].position);
    let centre = rawVec3(
      points.reduce((s, p) => s + p.x, 0) / points.length,
      points.reduce((s, p) => s + p.y, 0) / points.length,
      points.reduce((s, p) => s + p.z, 0) / points.length,
    );
    const n = newellNormal(points);
    if (n) centre = this.freeSpot(centre, n, -1);
    const material = e.vertices ? e.vertices[e.welded[loop[0]].vertices[0]].material : undefined;
    const v = e.addEditableVertex(centre, material);
    const wc = e.vertexToWelded[v];
    if (loop.includes(wc)) return false;
    let added = 0;
    for (let i = 0; i < loop.length; i++) {
      const cur = loop[i];
      const next = loop[(i + 1) % loop.length];
      if (cur === next) continue;
      if (this.addTriangleUnlessDegenerate(next, cur, wc, v)) added++;
    }
    return added > 0;
  }

  fillHoles(): FillHolesResult {
    const e = this.mesh;
    let degenerateRemoved = this.removeDegenerate();
    const seamsWelded = this.weldSeams(8);
    this.propagateWinding();
    degenerateRemoved += this.removeDegenerate();
    let nonManifoldRemoved = this.fixNonManifold().trianglesRemoved;
    this.separateTouchingComponents();
    this.splitNonManifoldEdges();
    let holesFilled = 0;
    {
      const a = this.analysis();
      const { open, coverage, tolerance } = a.seamCoverage();
      const gapEdges = new Set(
        a.uncoveredBoundary(open, coverage, tolerance).map((g) => edgeKey(g.a, g.b)),
      );
      if (gapEdges.size > 0)
        for (const loop of a.openBoundaryLoops()) {
          const m = loop.length;
          let hole = false;
          for (let i = 0; i < m && !hole; i++)
            hole = gapEdges.has(edgeKey(loop[i], loop[(i + 1) % m]));
          if (hole && this.fillHoleLoop(loop)) holesFilled++;
        }
    }
    let thinRemoved = 0;
    const comps = this.analysis().connectedComponents();
    if (comps.length >= 2)
      for (const c of comps) {
        const tris = c.map((t) => e.editableTriangle(t));
        const o = tris[0].a;
        let volume = 0;
        let area = 0;
        for (const t of tris) {
          volume += triangleVolumeFrom(o, t.a, t.b, t.c);
          area += t.area();
        }
        if (isThinShell(volume, area, e.weldDistance(), 1e-6)) {
          for (const t of c) e.deleteTriangle(t);
          thinRemoved += c.length;
        }
      }
    nonManifoldRemoved += this.fixNonManifold().trianglesRemoved;
    for (let w = 0; w < e.welded.length; w++) {
      const wv = e.welded[w];
      if (wv.dead || wv.triangles.size < 2) continue;
      const fans = this.fanGroups(w);
      for (let k = 1; k < fans.length; k++) this.splitOff(w, fans[k]);
    }
    this.propagateWinding();
    this.orientShellsOutward();
    return { degenerateRemoved, seamsWelded, holesFilled, nonManifoldRemoved, thinRemoved };
  }

  /** The manifold parts as meshes of their own, largest first; the whole mesh when there is one part. */
  splitIntoComponents(): TriMesh[] {
    const comps = this.manifoldComponents();
    if (comps.length <= 1) return [editableToMesh(this.mesh)];
    return comps
      .filter((c) => c.length > 0)
      .map((c) => this.extractComponentMesh(c))
      .sort((p, q) => q.triangles.length - p.triangles.length);
  }

  private extractComponentMesh(triangles: readonly number[]): TriMesh {
    const e = this.mesh;
    const out = new TriMesh(e.singleMaterial);
    const remap = new Map<number, number>();
    const materialMap = new Map<number, number>();
    if (e.singleMaterial) {
      out.materials = e.materials.clone();
      out.currentMaterial = e.currentMaterial;
    } else out.materials = new MaterialTable();
    const take = (v: number): number => {
      let i = remap.get(v);
      if (i !== undefined) return i;
      if (e.positions) {
        out.positions!.push(rawVec3(e.positions[v].x, e.positions[v].y, e.positions[v].z));
        i = out.positions!.length - 1;
      } else {
        const r = e.vertices![v];
        let m = materialMap.get(r.material);
        if (m === undefined) {
          const mat = e.materials.materials[r.material];
          out.materials.materials.push(mat ? mat.clone() : e.materials.materials[0]?.clone());
          m = out.materials.materials.length - 1;
          materialMap.set(r.material, m);
        }
        const copy: VertexRecord = {
          position: rawVec3(r.position.x, r.position.y, r.position.z),
          material: m,
        };
        if (r.normal) copy.normal = rawVec3(r.normal.x, r.normal.y, r.normal.z);
        if (r.uv) copy.uv = new Vec2(r.uv.x, r.uv.y);
        out.vertices!.push(copy);
        i = out.vertices!.length - 1;
      }
      remap.set(v, i);
      return i;
    };
    for (const t of triangles) {
      const tri = e.triangles[t];
      out.triangles.push({ a: take(tri.a), b: take(tri.b), c: take(tri.c) });
    }
    return out;
  }
}

// ---- structure operations by name ----

/** The ten structure operations, which only the interface layer's engine runs. */
export const STRUCTURE_OPERATIONS = [
  'fillHoles',
  'fixWinding',
  'weldSeams',
  'fixNonManifold',
  'removeDuplicates',
  'removeDegenerate',
  'repairAll',
  'simplify',
  'simplifyMinimal',
  'simplifyLossy',
] as const;
export type StructureOperation = (typeof STRUCTURE_OPERATIONS)[number];

export function isStructureOperation(name: unknown): name is StructureOperation {
  return typeof name === 'string' && (STRUCTURE_OPERATIONS as readonly string[]).includes(name);
}

export function unknownStructureOpError(name: unknown): string {
  return `unknown structure op '${String(name)}' (worker/app version skew?)`;
}

export interface StructureOptions {
  target?: number;
  maxerr?: number;
}

/** Applies one structure operation to a welded editable mesh in place. */
export function applyStructureOperation(
  e: EditableMesh,
  name: StructureOperation,
  options: StructureOptions = {},
): void {
  const r = new MeshRepair(e);
  switch (name) {
    case 'fillHoles':
      r.fillHoles();
      return;
    case 'fixWinding':
      r.propagateWinding();
      r.orientShellsOutward();
      return;
    case 'weldSeams':
      r.weldSeams(8);
      return;
    case 'fixNonManifold':
      r.fixNonManifold();
      return;
    case 'removeDuplicates':
      r.removeDuplicates();
      return;
    case 'removeDegenerate':
      r.removeDegenerate();
      return;
    case 'repairAll':
      r.removeDuplicates();
      r.removeTinyComponents();
      r.fillHoles();
      r.propagateWinding();
      r.orientShellsOutward();
      return;
    case 'simplify':
      new MeshSimplifier(e).simplify();
      return;
    case 'simplifyMinimal':
      new MeshSimplifier(e).simplify({ mode: 'minimal' });
      return;
    case 'simplifyLossy':
      new QuadricDecimator(e).simplify({ target: options.target, maxerr: options.maxerr });
      return;
  }
}

/**
 * The mesh welded into a fresh editable mesh, the named operation applied and
 * turned back. A name outside the ten is refused with the same text on every
 * back end.
 */
export function meshStructOp(mesh: TriMesh, name: string, options: StructureOptions = {}): TriMesh {
  if (!isStructureOperation(name)) throw new Error(unknownStructureOpError(name));
  const e = editableFrom(mesh);
  applyStructureOperation(e, name, options);
  return editableToMesh(e);
}
