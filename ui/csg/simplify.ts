// Two simplifiers over an editable mesh. MeshSimplifier removes only what
// does not change the surface: vertices in flat neighbourhoods are merged
// into a neighbour and (in mode "minimal") flat fans are re-tiled from their
// outline, with texture coordinates kept affine. QuadricDecimator is the
// lossy one: it collapses the edges of least quadric error until a target
// count or an error bound.

import { polygonSignedArea } from '../geometry/predicates';
import { triangulate } from '../geometry/triangulate';
import { triangleNormal } from '../geometry/triangle3';
import { Vec2 } from '../geometry/vec2';
import {
  AXIS_X,
  AXIS_Y,
  Vec3,
  vec3Cross,
  vec3Distance,
  vec3Dot,
  vec3Length,
  vec3Normalize,
  vec3Sub,
  type Vec3Like,
} from '../geometry/vec3';
import { materialKey } from '../mesh/material';
import type { TriMesh } from '../mesh/trimesh';
import { MeshAnalysis } from './analysis';
import { edgeKey, editableFrom, editableToMesh, type EditableMesh } from './editable-mesh';

export interface SimplifyOptions {
  mode?: 'minimal';
  target?: number;
  ratio?: number;
  /** Radians: the cosine limit becomes 1 - angle^2 / 2. */
  angle?: number;
  /** Degrees; above 0 it overrides: the cosine limit becomes cos(angle). */
  angleDegrees?: number;
  maxPasses?: number;
}

/** The two in-plane axes of a unit normal. */
export function planeAxes(n: Vec3Like): { u: Vec3; v: Vec3 } {
  const u = vec3Normalize(vec3Cross(n, Math.abs(n.x) > 0.9 ? AXIS_Y : AXIS_X));
  return { u, v: vec3Normalize(vec3Cross(n, u)) };
}

/** The vertices the triangles use, in order of first use (small fans are searched in the list itself). */
function usedVertices(e: EditableMesh, triangles: readonly number[]): number[] {
  const out: number[] = [];
  const seen = triangles.length > 8 ? new Set<number>() : null;
  const use = (v: number): void => {
    if (seen) {
      if (seen.has(v)) return;
      seen.add(v);
    } else if (out.includes(v)) return;
    out.push(v);
  };
  for (const t of triangles) {
    const tri = e.triangles[t];
    use(tri.a);
    use(tri.b);
    use(tri.c);
  }
  return out;
}

/** The triangles' texture coordinates follow one affine map of their plane (one material, all or no uvs). */
export function uvAffineConsistent(e: EditableMesh, triangles: readonly number[]): boolean {
  if (triangles.length === 0) return true;
  const n = e.triangleNormalOf(triangles[0]);
  if (!n) return false;
  if (!e.vertices) return true;
  const used = usedVertices(e, triangles);
  const keyOf = (m: number): string => {
    const mat = e.materials.materials[m];
    return mat ? materialKey(mat) : String(m);
  };
  // Vertices of the first one's material index share its key; only other indices are compared by key.
  const first = e.vertices[used[0]].material;
  let key: string | null = null;
  for (const v of used) {
    const m = e.vertices[v].material;
    if (m === first) continue;
    key ??= keyOf(first);
    if (keyOf(m) !== key) return false;
  }
  const material = e.materials.materials[e.vertices[used[0]].material];
  if (!used.some((v) => e.vertices![v].uv) || !material?.texture) return true;
  if (!used.every((v) => e.vertices![v].uv)) return false;
  const { u, v } = planeAxes(n);
  const pts = used.map((i) => {
    const p = e.vertices![i].position;
    return new Vec2(vec3Dot(p, u), vec3Dot(p, v));
  });
  const i0 = 0;
  let i1 = -1;
  for (let i = 1; i < pts.length; i++)
    if (pts[i].distance(pts[i0]) > 1e-9) {
      i1 = i;
      break;
    }
  if (i1 < 0) return true;
  let i2 = -1;
  for (let i = i1 + 1; i < pts.length; i++) {
    const cr =
      (pts[i1].x - pts[i0].x) * (pts[i].y - pts[i0].y) -
      (pts[i1].y - pts[i0].y) * (pts[i].x - pts[i0].x);
    if (Math.abs(cr) > 1e-9) {
      i2 = i;
      break;
    }
  }
  if (i2 < 0) return true;
  const [p0, p1, p2] = [pts[i0], pts[i1], pts[i2]];
  const det = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
  for (const comp of ['x', 'y'] as const) {
    const f0 = e.vertices[used[i0]].uv![comp];
    const f1 = e.vertices[used[i1]].uv![comp];
    const f2 = e.vertices[used[i2]].uv![comp];
    // f(p) = f0 + a (x - x0) + b (y - y0) through the three points.
    const a = ((f1 - f0) * (p2.y - p0.y) - (f2 - f0) * (p1.y - p0.y)) / det;
    const b = ((f2 - f0) * (p1.x - p0.x) - (f1 - f0) * (p2.x - p0.x)) / det;
    let largest = 0;
    for (const i of used) largest = Math.max(largest, Math.abs(e.vertices[i].uv![comp]));
    const tol = Math.max(1e-5, 1e-4 * largest);
    for (let k = 0; k < used.length; k++) {
      const predicted = f0 + a * (pts[k].x - p0.x) + b * (pts[k].y - p0.y);
      if (Math.abs(predicted - e.vertices[used[k]].uv![comp]) > tol) return false;
    }
  }
  return true;
}

/**
 * Directed edges between welded vertices in the order they were added, where
 * adding an edge whose reverse is present removes that reverse instead, and a
 * removed edge added again goes to the end. Keyed by an open-addressed table
 * of typed arrays, so that outlines of small fans cost no map entries.
 */
class DirectedEdgeList {
  from = new Int32Array(64);
  to = new Int32Array(64);
  alive = new Uint8Array(64);
  /** Entries made; the dead ones stay in place. */
  length = 0;
  /** Live entries. */
  size = 0;
  /** Slot -> entry + 1 (0: free). */
  private slots = new Int32Array(256);
  private mask = 255;

  reset(capacity: number): void {
    if (this.from.length < capacity) {
      const n = Math.max(capacity, 2 * this.from.length);
      this.from = new Int32Array(n);
      this.to = new Int32Array(n);
      this.alive = new Uint8Array(n);
    }
    if (this.slots.length < 4 * capacity) {
      let n = this.slots.length;
      while (n < 4 * capacity) n *= 2;
      this.slots = new Int32Array(n);
      this.mask = n - 1;
    } else this.slots.fill(0);
    this.length = 0;
    this.size = 0;
  }

  /** The slot of (a, b): the one holding its entry, or the free one where it would go. */
  private slotOf(a: number, b: number): number {
    let i = (Math.imul(a, 0x9e3779b1) ^ Math.imul(b + 0x7f4a7c15, 0x85ebca77)) & this.mask;
    for (;;) {
      const k = this.slots[i];
      if (k === 0 || (this.from[k - 1] === a && this.to[k - 1] === b)) return i;
      i = (i + 1) & this.mask;
    }
  }

  /** Removes the live reverse b -> a when there is one, else adds a -> b (kept in place when already live). */
  toggle(a: number, b: number): void {
    const r = this.slots[this.slotOf(b, a)];
    if (r !== 0 && this.alive[r - 1]) {
      this.alive[r - 1] = 0;
      this.size--;
      return;
    }
    const s = this.slotOf(a, b);
    const k = this.slots[s];
    if (k !== 0 && this.alive[k - 1]) return;
    const n = this.length++;
    this.from[n] = a;
    this.to[n] = b;
    this.alive[n] = 1;
    this.slots[s] = n + 1;
    this.size++;
  }
}

/** Whether a welded index comes twice (small outlines compared pairwise). */
function hasRepeats(list: readonly number[]): boolean {
  if (list.length > 16) return new Set(list).size !== list.length;
  for (let i = 1; i < list.length; i++)
    for (let j = 0; j < i; j++) if (list[i] === list[j]) return true;
  return false;
}

/** A vertex's re-tilings in a fan pass: triangles removed and added, and the fan marks overwritten (vertex, old mark). */
interface FanJournal {
  removed: number[];
  added: number[];
  marks: number[];
  /** A re-tiling took the vertex out of its group's outline. */
  dropsVertex: boolean;
}

function grownCopy(a: Int32Array): Int32Array {
  const b = new Int32Array(2 * a.length);
  b.set(a);
  return b;
}

export class MeshSimplifier {
  readonly startCount: number;
  cosLimit: number;
  /** Triangle normals as last computed; a triangle whose corners move is forgotten. */
  private normals: (Vec3 | null | undefined)[] = [];
  /** Welded vertices whose fan was tried in a fan pass and has not changed since. */
  private fanTried: Uint8Array | null = null;
  /** Scratch of groupOutline. */
  private outlineEdges: DirectedEdgeList | null = null;
  private nextOf: Int32Array | null = null;
  private nextStamp: Int32Array | null = null;
  private stamp = 0;
  /** Per welded vertex: the pass epoch its closed-fan answer was found in, and the answer. */
  private fanKnownAt: Int32Array | null = null;
  private fanClosed: Uint8Array | null = null;
  private fanEpoch = 0;
  /** Per welded vertex: the change count when a collapse sweep last looked at it (-1: never), and when its triangles last changed. */
  private sweptAt: Int32Array | null = null;
  private changedAt: Int32Array | null = null;
  private changeClock = 0;
  /** Set while fan passes run on a mesh that was closed when they began. */
  private keepClosed = false;
  /** What the fan pass changed at the vertex in hand, while a closed mesh is kept closed. */
  private journal: FanJournal | null = null;
  private journalStore: FanJournal | null = null;
  /** Scratch of flatGroups: the groups' first normals, and per triangle its index and group. */
  private groupNormals: Vec3[] = [];
  private groupMembers: Int32Array = new Int32Array(64);
  private groupAt: number[] = [];

  constructor(readonly mesh: EditableMesh) {
    this.startCount = mesh.liveTriangleCount();
    const angle = 1e-5;
    this.cosLimit = 1 - (angle * angle) / 2;
  }

  simplify(options: SimplifyOptions = {}): number {
    if (options.angle !== undefined) this.cosLimit = 1 - (options.angle * options.angle) / 2;
    if (options.angleDegrees !== undefined && options.angleDegrees > 0)
      this.cosLimit = Math.cos((options.angleDegrees * Math.PI) / 180);
    const target =
      options.target ??
      (options.ratio !== undefined ? Math.floor(this.startCount * options.ratio) : 0);
    const maxPasses = options.maxPasses ?? 1000;
    const e = this.mesh;
    for (let pass = 0; pass < maxPasses && e.liveTriangleCount() > target; pass++)
      if (this.collapsePass(target) === 0) break;
    if (options.mode === 'minimal') {
      // Re-tiling a flat group can take out of its outline a vertex that a
      // neighbouring group still uses, which opens the surface there unless
      // that group is re-tiled too: a closed mesh is kept closed by undoing
      // what a vertex's re-tiling left open.
      this.keepClosed = e.liveTriangleCount() > 0 && new MeshAnalysis(e).everyEdgeJoinsTwo();
      for (let pass = 0; pass < maxPasses && e.liveTriangleCount() > target; pass++)
        if (this.fanPass(target) === 0) break;
      this.keepClosed = false;
    }
    return e.liveTriangleCount();
  }

  /** One sweep over the welded vertices, merging closed flat fans into a neighbour; the triangles removed. */
  collapsePass(target: number): number {
    const e = this.mesh;
    const before = e.liveTriangleCount();
    const count = e.welded.length;
    // Whether a vertex is a closed fan is asked once per neighbour; the answers
    // hold until the next collapse changes the mesh.
    if (!this.fanKnownAt || this.fanKnownAt.length < count) {
      this.fanKnownAt = new Int32Array(count);
      this.fanClosed = new Uint8Array(count);
      this.fanEpoch = 0;
    }
    this.fanEpoch++;
    if (!this.sweptAt || this.sweptAt.length < count) {
      const swept = new Int32Array(count).fill(-1);
      const changed = new Int32Array(count);
      if (this.sweptAt) swept.set(this.sweptAt);
      if (this.changedAt) changed.set(this.changedAt);
      this.sweptAt = swept;
      this.changedAt = changed;
    }
    const swept = this.sweptAt;
    for (let g = 0; g < count && e.liveTriangleCount() > target; g++) {
      const wg = e.welded[g];
      if (wg.dead || wg.triangles.size === 0) continue;
      // What a vertex's sweep finds depends only on the triangles at it and at
      // its neighbours: a sweep that merged nothing, with none of those
      // changed since, would merge nothing again.
      if (swept[g] >= 0 && !this.changedNear(g, swept[g])) continue;
      swept[g] = this.changeClock;
      if (!this.closedFan(g)) continue;
      for (const h of e.weldedNeighbours(g)) {
        if (e.liveTriangleCount() <= target) break;
        const wh = e.welded[h];
        if (wh.dead || wh.triangles.size === 0 || wg.dead || wg.triangles.size === 0) continue;
        if (!this.closedFan(h)) continue;
        if (this.collapseFlatEdge(g, h)) this.fanEpoch++;
      }
    }
    return before - e.liveTriangleCount();
  }

  /** Whether a triangle at w or at one of its neighbours changed after the given change. */
  private changedNear(w: number, since: number): boolean {
    const e = this.mesh;
    const m = e.vertexToWelded;
    const changed = this.changedAt!;
    for (const t of e.welded[w].triangles) {
      const tri = e.triangles[t];
      if (changed[m[tri.a]] > since || changed[m[tri.b]] > since || changed[m[tri.c]] > since) return true;
    }
    return false;
  }

  /** Notes a change of the triangles at w: it and the corners of its triangles. */
  private noteFanChanged(w: number, stamp: number): void {
    const changed = this.changedAt;
    if (!changed) return;
    const e = this.mesh;
    const m = e.vertexToWelded;
    const n = changed.length;
    if (w < n) changed[w] = stamp;
    for (const t of e.welded[w].triangles) {
      const tri = e.triangles[t];
      const a = m[tri.a];
      const b = m[tri.b];
      const c = m[tri.c];
      if (a < n) changed[a] = stamp;
      if (b < n) changed[b] = stamp;
      if (c < n) changed[c] = stamp;
    }
  }

  /** isClosedFan, remembered within one pass until a collapse. */
  private closedFan(w: number): boolean {
    const known = this.fanKnownAt!;
    if (w >= known.length) return this.mesh.isClosedFan(w);
    if (known[w] === this.fanEpoch) return this.fanClosed![w] === 1;
    const closed = this.mesh.isClosedFan(w);
    known[w] = this.fanEpoch;
    this.fanClosed![w] = closed ? 1 : 0;
    return closed;
  }

  /** Merges c into b when the two triangles of b-c go and every other triangle of c keeps its normal. */
  collapseFlatEdge(b: number, c: number): boolean {
    const e = this.mesh;
    const wb = e.welded[b];
    const wc = e.welded[c];
    // One walk over c's triangles: those also at b are the edge's (exactly two,
    // each with a normal), every other one keeps its normal with c moved to b.
    let onEdge = 0;
    for (const t of wc.triangles) {
      if (wb.triangles.has(t)) {
        if (++onEdge > 2 || !this.normalOf(t)) return false;
        continue;
      }
      const before = this.normalOf(t);
      if (!before) continue;
      if (!e.movedNormalWithin(t, c, wb.position, before, this.cosLimit)) return false;
    }
    if (onEdge !== 2) return false;
    if (e.vertices && (!this.fanUvConsistent(b) || !this.fanUvConsistent(c))) return false;
    const stamp = ++this.changeClock;
    this.noteFanChanged(b, stamp);
    this.noteFanChanged(c, stamp);
    e.mergeWeldedVertex(b, c);
    this.noteFanChanged(b, stamp);
    for (const t of [...wb.triangles]) {
      this.normals[t] = undefined;
      if (e.isCollapsed(t)) e.deleteTriangle(t);
    }
    return true;
  }

  private normalOf(t: number): Vec3 | null {
    let n = this.normals[t];
    if (n === undefined) n = this.normals[t] = this.mesh.triangleNormalOf(t);
    return n;
  }

  /** Triangles grouped by normal (a triangle joins the first group whose first normal it matches); null when one has no normal. */
  private groupsByNormal(
    triangles: Iterable<number>,
    skipWithoutNormal: boolean,
  ): { normal: Vec3; triangles: number[] }[] | null {
    const groups: { normal: Vec3; triangles: number[] }[] = [];
    for (const t of triangles) {
      const n = this.normalOf(t);
      if (!n) {
        if (skipWithoutNormal) continue;
        return null;
      }
      let g: { normal: Vec3; triangles: number[] } | null = null;
      for (const x of groups)
        if (vec3Dot(x.normal, n) >= this.cosLimit) {
          g = x;
          break;
        }
      if (g) g.triangles.push(t);
      else groups.push({ normal: n, triangles: [t] });
    }
    return groups;
  }

  fanUvConsistent(w: number): boolean {
    const groups = this.groupsByNormal(this.mesh.welded[w].triangles, false);
    return groups !== null && groups.every((g) => uvAffineConsistent(this.mesh, g.triangles));
  }

  /** Re-tiles the flat fans of every welded vertex from their outline where that saves triangles; the triangles removed. */
  fanPass(target: number): number {
    const e = this.mesh;
    const before = e.liveTriangleCount();
    const count = e.welded.length;
    // A fan whose triangles did not change since it was last tried gives the same answer: only changed ones are tried again.
    if (!this.fanTried || this.fanTried.length < count) this.fanTried = new Uint8Array(count);
    const tried = this.fanTried;
    for (let w = 0; w < count && e.liveTriangleCount() > target; w++) {
      const wv = e.welded[w];
      if (tried[w] || wv.dead || wv.triangles.size < 2) continue;
      tried[w] = 1;
      const journal: FanJournal | null = this.keepClosed ? this.freshJournal() : null;
      this.journal = journal;
      // The groups are made before any triangle changes, so the set is walked as it is.
      for (const g of this.flatGroups(wv.triangles)) {
        let gone = false;
        for (const t of g.triangles) if (e.isDeleted(t)) gone = true;
        if (!gone) this.retriangulateGroup(w, g.triangles, g.normal);
      }
      this.journal = null;
      if (journal && journal.dropsVertex && !this.staysClosed(journal)) this.undo(journal);
    }
    return before - e.liveTriangleCount();
  }

  /** The journal of the vertex in hand, emptied: one is used for every vertex in turn. */
  private freshJournal(): FanJournal {
    const j = (this.journalStore ??= { removed: [], added: [], marks: [], dropsVertex: false });
    j.removed.length = 0;
    j.added.length = 0;
    j.marks.length = 0;
    j.dropsVertex = false;
    return j;
  }

  /** Every live triangle at a corner of the removed ones has each edge joined by exactly one triangle running it back. */
  private staysClosed(journal: FanJournal): boolean {
    const e = this.mesh;
    const seen = new Set<number>();
    for (const r of journal.removed)
      for (const q of e.weldedCorners(r))
        for (const t of e.welded[q].triangles) {
          if (seen.has(t)) continue;
          seen.add(t);
          const c = e.weldedCorners(t);
          if (c[0] === c[1] || c[1] === c[2] || c[2] === c[0]) return false;
          for (let k = 0; k < 3; k++)
            if (!this.joinsTwo(c[k], c[k === 2 ? 0 : k + 1])) return false;
        }
    return true;
  }

  /** The edge a-b has two live triangles, one running it each way. */
  private joinsTwo(a: number, b: number): boolean {
    const e = this.mesh;
    const on = e.edgeTriangles(a, b);
    if (on.length !== 2) return false;
    let forward = 0;
    for (const t of on) {
      const c = e.weldedCorners(t);
      if ((c[0] === a && c[1] === b) || (c[1] === a && c[2] === b) || (c[2] === a && c[0] === b))
        forward++;
    }
    return forward === 1;
  }

  /** Takes back a vertex's re-tilings: the new triangles go, the old ones and the fan marks come back. */
  private undo(journal: FanJournal): void {
    const e = this.mesh;
    for (const t of journal.added) e.deleteTriangle(t);
    for (const t of journal.removed) e.restoreTriangle(t);
    const marks = journal.marks;
    for (let i = marks.length - 2; i >= 0; i -= 2) this.fanTried![marks[i]] = marks[i + 1];
  }

  /**
   * The groups of groupsByNormal that hold two triangles or more (those
   * without a normal left out), in the same order with their triangles in
   * the same order: the lone triangles, most of a fan, make no lists.
   */
  private flatGroups(triangles: Iterable<number>): { normal: Vec3; triangles: number[] }[] {
    const normals = this.groupNormals;
    normals.length = 0;
    const limit = this.cosLimit;
    let n = 0;
    for (const t of triangles) {
      const normal = this.normalOf(t);
      if (!normal) continue;
      // vec3Dot written out: the dot products handed back would be garbage of their own.
      const { x, y, z } = normal;
      let g = 0;
      while (g < normals.length) {
        const q = normals[g];
        if (q.x * x + q.y * y + q.z * z >= limit) break;
        g++;
      }
      if (g === normals.length) normals.push(normal);
      if (2 * n + 1 >= this.groupMembers.length) this.groupMembers = grownCopy(this.groupMembers);
      this.groupMembers[2 * n] = t;
      this.groupMembers[2 * n + 1] = g;
      n++;
    }
    const out: { normal: Vec3; triangles: number[] }[] = [];
    if (n < 2) return out;
    const list = this.groupMembers;
    // Per group its size, then its place among the groups handed out (-1: a lone triangle).
    const at = this.groupAt;
    at.length = normals.length;
    at.fill(0);
    for (let i = 0; i < n; i++) at[list[2 * i + 1]]++;
    for (let g = 0; g < normals.length; g++)
      if (at[g] >= 2) {
        at[g] = out.length;
        out.push({ normal: normals[g], triangles: [] });
      } else at[g] = -1;
    for (let i = 0; i < n; i++) {
      const k = at[list[2 * i + 1]];
      if (k >= 0) out[k].triangles.push(list[2 * i]);
    }
    return out;
  }

  /** The gain in triangles of re-tiling a flat group around w from its outline, 0 when it does not apply. */
  retriangulateGroup(w: number, group: readonly number[], normal: Vec3): number {
    const e = this.mesh;
    // The tests before the tiling only read the mesh: the outline's, which fail most, come first.
    let outline = this.groupOutline(group);
    if (!outline) return 0;
    let dropsVertex = false;
    const at = outline.indexOf(w);
    if (at >= 0) {
      const n = outline.length;
      const prev = outline[(at - 1 + n) % n];
      const next = outline[(at + 1) % n];
      if (!this.isStraightThrough(prev, w, next)) return 0;
      outline = outline.filter((_, i) => i !== at);
      dropsVertex = true;
    }
    if (outline.length < 3 || outline.length >= group.length + 2 || hasRepeats(outline)) return 0;
    if (e.vertices && !uvAffineConsistent(e, group)) return 0;
    const tris = this.triangulateOutline(outline, normal);
    if (!tris) return 0;
    const firstVertex = new Map<number, number>();
    for (const t of group) {
      const tri = e.triangles[t];
      for (const v of [tri.a, tri.b, tri.c]) {
        const q = e.vertexToWelded[v];
        if (!firstVertex.has(q)) firstVertex.set(q, v);
      }
    }
    const made: [number, number, number][] = [];
    for (const [i, j, k] of tris) {
      const c = [
        firstVertex.get(outline[i])!,
        firstVertex.get(outline[j])!,
        firstVertex.get(outline[k])!,
      ] as [number, number, number];
      const n = triangleNormal(
        e.vertexPositionOf(c[0]),
        e.vertexPositionOf(c[1]),
        e.vertexPositionOf(c[2]),
      );
      if (!n) return 0;
      if (vec3Dot(n, normal) < 0) [c[1], c[2]] = [c[2], c[1]];
      made.push(c);
    }
    const journal = this.journal;
    // A tiling of the same outline leaves the edges around it as they were: only one without w can open the surface.
    if (journal && dropsVertex) journal.dropsVertex = true;
    for (const t of group) {
      if (this.fanTried)
        for (const q of e.weldedCorners(t)) {
          journal?.marks.push(q, this.fanTried[q]);
          this.fanTried[q] = 0;
        }
      e.deleteTriangle(t);
      journal?.removed.push(t);
    }
    for (const c of made) {
      const t = e.addTriangle(c[0], c[1], c[2]);
      e.linkTriangle(t);
      journal?.added.push(t);
    }
    return group.length - made.length;
  }

  /** The group's boundary as one closed loop of welded vertices, or null. */
  groupOutline(group: readonly number[]): number[] | null {
    const e = this.mesh;
    const m = e.vertexToWelded;
    // Each triangle edge is added unless its reverse is there, which it cancels;
    // what is left, in the order it was added, is the outline's edges.
    const edges = (this.outlineEdges ??= new DirectedEdgeList());
    edges.reset(3 * group.length);
    for (const t of group) {
      const tri = e.triangles[t];
      const a = m[tri.a];
      const b = m[tri.b];
      const c = m[tri.c];
      edges.toggle(a, b);
      edges.toggle(b, c);
      edges.toggle(c, a);
    }
    const size = edges.size;
    if (size < 3) return null;
    // The successor of each start, in arrays by welded index marked with this call's stamp.
    const count = e.welded.length;
    if (!this.nextOf || this.nextOf.length < count) {
      this.nextOf = new Int32Array(Math.max(count, 2 * (this.nextOf?.length ?? 0)));
      this.nextStamp = new Int32Array(this.nextOf.length);
      this.stamp = 0;
    }
    const nextOf = this.nextOf;
    const nextStamp = this.nextStamp!;
    const stamp = ++this.stamp;
    let firstA = -1;
    let firstB = -1;
    for (let i = 0; i < edges.length; i++) {
      if (!edges.alive[i]) continue;
      const a = edges.from[i];
      if (nextStamp[a] === stamp) return null;
      nextStamp[a] = stamp;
      nextOf[a] = edges.to[i];
      if (firstA < 0) {
        firstA = a;
        firstB = edges.to[i];
      }
    }
    const loop = [firstA];
    let cur = firstB;
    while (cur !== firstA) {
      if (loop.length > size) return null;
      loop.push(cur);
      if (nextStamp[cur] !== stamp) return null;
      cur = nextOf[cur];
    }
    return loop.length === size ? loop : null;
  }

  isStraightThrough(prev: number, w: number, next: number): boolean {
    const e = this.mesh;
    const p = e.welded[prev].position;
    const q = e.welded[w].position;
    const r = e.welded[next].position;
    const d1 = vec3Sub(q, p);
    const d2 = vec3Sub(r, q);
    const l1 = vec3Length(d1);
    const l2 = vec3Length(d2);
    if (l1 < 1e-12 || l2 < 1e-12) return true;
    if (vec3Dot(d1, d2) / (l1 * l2) < this.cosLimit) return false;
    const line = vec3Sub(r, p);
    const ll = vec3Length(line);
    if (ll < 1e-12) return true;
    return vec3Length(vec3Cross(line, vec3Sub(q, p))) / ll <= e.weldDistance();
  }

  /** Index triples into the outline tiling it in its plane, or null. */
  private triangulateOutline(
    outline: readonly number[],
    normal: Vec3,
  ): [number, number, number][] | null {
    const e = this.mesh;
    const { u, v } = planeAxes(normal);
    const pts = outline.map((w) => {
      const p = e.welded[w].position;
      return new Vec2(vec3Dot(p, u), vec3Dot(p, v));
    });
    const area = Math.abs(polygonSignedArea(pts));
    if (!(area >= 1e-12)) return null;
    for (const reversedOrder of [false, true]) {
      const order = reversedOrder ? pts.map((_, i) => pts.length - 1 - i) : pts.map((_, i) => i);
      const idx = triangulate(order.map((i) => pts[i]));
      if (!idx || idx.length === 0 || idx.length % 3 !== 0) continue;
      let sum = 0;
      const out: [number, number, number][] = [];
      for (let k = 0; k < idx.length; k += 3) {
        const [a, b, c] = [order[idx[k]], order[idx[k + 1]], order[idx[k + 2]]];
        sum += Math.abs(polygonSignedArea([pts[a], pts[b], pts[c]]));
        out.push([a, b, c]);
      }
      if (Math.abs(sum - area) <= Math.max(1e-6 * area, 1e-12)) return out;
    }
    return null;
  }
}

// ---- quadric decimation ----

interface HeapEntry {
  cost: number;
  a: number;
  b: number;
}

/** A binary min-heap of collapse entries by cost. */
export class MinHeap {
  private items: HeapEntry[] = [];
  get size(): number {
    return this.items.length;
  }
  push(entry: HeapEntry): void {
    const h = this.items;
    h.push(entry);
    let i = h.length - 1;
    while (i > 0) {
      const p = (i - 1) >> 1;
      if (h[p].cost <= h[i].cost) break;
      [h[p], h[i]] = [h[i], h[p]];
      i = p;
    }
  }
  pop(): HeapEntry | undefined {
    const h = this.items;
    if (h.length === 0) return undefined;
    const top = h[0];
    const last = h.pop()!;
    if (h.length > 0) {
      h[0] = last;
      let i = 0;
      for (;;) {
        const l = 2 * i + 1;
        const r = l + 1;
        let m = i;
        if (l < h.length && h[l].cost < h[m].cost) m = l;
        if (r < h.length && h[r].cost < h[m].cost) m = r;
        if (m === i) break;
        [h[m], h[i]] = [h[i], h[m]];
        i = m;
      }
    }
    return top;
  }
}

export interface DecimateOptions {
  target?: number;
  ratio?: number;
  maxerr?: number;
  preserveBoundary?: boolean;
  maxCollapses?: number;
}

export class QuadricDecimator {
  readonly startCount: number;
  /** Ten coefficients per welded vertex: aa, ab, ac, ad, bb, bc, bd, cc, cd, dd. */
  readonly quadrics: Float64Array;
  private preserveBoundary = true;
  private bound = Infinity;

  constructor(readonly mesh: EditableMesh) {
    this.startCount = mesh.liveTriangleCount();
    this.quadrics = new Float64Array(10 * mesh.welded.length);
  }

  private addPlane(w: number, a: number, b: number, c: number, d: number, weight: number): void {
    const q = this.quadrics;
    const k = 10 * w;
    q[k] += weight * a * a;
    q[k + 1] += weight * a * b;
    q[k + 2] += weight * a * c;
    q[k + 3] += weight * a * d;
    q[k + 4] += weight * b * b;
    q[k + 5] += weight * b * c;
    q[k + 6] += weight * b * d;
    q[k + 7] += weight * c * c;
    q[k + 8] += weight * c * d;
    q[k + 9] += weight * d * d;
  }

  accumulateQuadrics(): void {
    const e = this.mesh;
    const edgeUse = new Map<number, { count: number; a: number; b: number; normal: Vec3 }>();
    for (let t = 0; t < e.triangles.length; t++) {
      if (e.isDeleted(t)) continue;
      const c = e.weldedCorners(t);
      if (c[0] === c[1] || c[1] === c[2] || c[2] === c[0]) continue;
      const n = e.triangleNormalOf(t);
      if (!n) continue;
      const p = e.welded[c[0]].position;
      const area = e.editableTriangle(t).area();
      const d = -vec3Dot(n, p);
      for (const w of c) this.addPlane(w, n.x, n.y, n.z, d, area);
      for (let i = 0; i < 3; i++) {
        const key = edgeKey(c[i], c[(i + 1) % 3]);
        const u = edgeUse.get(key);
        if (u) u.count++;
        else edgeUse.set(key, { count: 1, a: c[i], b: c[(i + 1) % 3], normal: n });
      }
    }
    if (!this.preserveBoundary) return;
    for (const u of edgeUse.values()) {
      if (u.count !== 1) continue;
      const pa = e.welded[u.a].position;
      const pb = e.welded[u.b].position;
      const edge = vec3Sub(pb, pa);
      const cr = vec3Cross(edge, u.normal);
      const len = vec3Length(cr);
      if (len < 1e-12) continue;
      const n = new Vec3(cr.x / len, cr.y / len, cr.z / len);
      const d = -vec3Dot(n, pa);
      const weight = 1000 * vec3Dot(edge, edge);
      this.addPlane(u.a, n.x, n.y, n.z, d, weight);
      this.addPlane(u.b, n.x, n.y, n.z, d, weight);
    }
  }

  /** v^T (Q_a + Q_b) v at the kept vertex's position. */
  private cost(a: number, b: number, keep: number): number {
    const q = this.quadrics;
    const i = 10 * a;
    const j = 10 * b;
    const p = this.mesh.welded[keep].position;
    const [x, y, z] = [p.x, p.y, p.z];
    const s = (k: number) => q[i + k] + q[j + k];
    return (
      s(0) * x * x +
      2 * s(1) * x * y +
      2 * s(2) * x * z +
      2 * s(3) * x +
      s(4) * y * y +
      2 * s(5) * y * z +
      2 * s(6) * y +
      s(7) * z * z +
      2 * s(8) * z +
      s(9)
    );
  }

  /** The cheaper allowed direction of collapsing edge a-b: {cost, keep, remove}, or null. */
  bestCollapse(a: number, b: number): { cost: number; keep: number; remove: number } | null {
    const e = this.mesh;
    const n = e.edgeTriangles(a, b).length;
    if (n !== 1 && n !== 2) return null;
    let best: { cost: number; keep: number; remove: number } | null = null;
    for (const [keep, remove] of [
      [a, b],
      [b, a],
    ]) {
      if (this.preserveBoundary && n === 2 && !e.isClosedFan(remove)) continue;
      const cost = this.cost(a, b, keep);
      if (!best || cost < best.cost) best = { cost, keep, remove };
    }
    return best;
  }

  private linkConditionHolds(keep: number, remove: number): boolean {
    const e = this.mesh;
    const apexes = new Set<number>();
    for (const t of e.edgeTriangles(keep, remove))
      for (const q of e.weldedCorners(t)) if (q !== keep && q !== remove) apexes.add(q);
    const keptNeighbours = new Set(e.weldedNeighbours(keep));
    for (const q of e.weldedNeighbours(remove))
      if (q !== keep && keptNeighbours.has(q) && !apexes.has(q)) return false;
    return true;
  }

  private collapseKeepsFaces(keep: number, remove: number): boolean {
    const e = this.mesh;
    const onEdge = new Set(e.edgeTriangles(keep, remove));
    const p = e.welded[keep].position;
    for (const t of e.welded[remove].triangles) {
      if (onEdge.has(t)) continue;
      const c = e.weldedCorners(t).map((w) => (w === remove ? p : e.welded[w].position));
      const cr = vec3Length(vec3Cross(vec3Sub(c[1], c[0]), vec3Sub(c[2], c[0])));
      const longest2 = Math.max(
        vec3Distance(c[0], c[1]) ** 2,
        vec3Distance(c[1], c[2]) ** 2,
        vec3Distance(c[2], c[0]) ** 2,
      );
      if (cr < 1e-9 * longest2) return false;
      const before = e.triangleNormalOf(t);
      const after = e.normalWithMoved(t, remove, p);
      if (before && after && vec3Dot(before, after) < 0) return false;
    }
    return true;
  }

  private pushEdges(heap: MinHeap, w: number): void {
    for (const q of this.mesh.weldedNeighbours(w)) {
      const best = this.bestCollapse(w, q);
      if (best && best.cost <= this.bound) heap.push({ cost: best.cost, a: w, b: q });
    }
  }

  simplify(options: DecimateOptions = {}): number {
    const e = this.mesh;
    this.preserveBoundary = options.preserveBoundary ?? true;
    const ratio = options.ratio ?? (options.maxerr !== undefined ? 0 : 0.5);
    let target = options.target ?? Math.floor(this.startCount * ratio);
    if (target < 1) target = 1;
    this.bound = options.maxerr !== undefined ? options.maxerr * options.maxerr : Infinity;
    const maxCollapses = options.maxCollapses ?? this.startCount;
    this.quadrics.fill(0);
    this.accumulateQuadrics();
    const heap = new MinHeap();
    const seen = new Set<number>();
    for (let t = 0; t < e.triangles.length; t++) {
      if (e.isDeleted(t)) continue;
      const c = e.weldedCorners(t);
      for (let i = 0; i < 3; i++) {
        const [a, b] = [c[i], c[(i + 1) % 3]];
        if (a === b) continue;
        const key = edgeKey(a, b);
        if (seen.has(key)) continue;
        seen.add(key);
        const best = this.bestCollapse(a, b);
        if (best && best.cost <= this.bound) heap.push({ cost: best.cost, a, b });
      }
    }
    let live = e.liveTriangleCount();
    let collapses = 0;
    while (live > target && collapses < maxCollapses) {
      const entry = heap.pop();
      if (!entry) break;
      const { a, b } = entry;
      if (e.welded[a].triangles.size === 0 || e.welded[b].triangles.size === 0) continue;
      const best = this.bestCollapse(a, b);
      if (!best || best.cost > this.bound) continue;
      if (best.cost > entry.cost + 1e-12) {
        heap.push({ cost: best.cost, a, b });
        continue;
      }
      const { keep, remove } = best;
      if (!this.linkConditionHolds(keep, remove) || !this.collapseKeepsFaces(keep, remove))
        continue;
      const removed = e.edgeTriangles(keep, remove).length;
      if (!e.mergeWeldedVertex(keep, remove)) continue;
      live -= removed;
      collapses++;
      const q = this.quadrics;
      for (let k = 0; k < 10; k++) q[10 * keep + k] += q[10 * remove + k];
      this.pushEdges(heap, keep);
    }
    return e.liveTriangleCount();
  }
}

/** The mesh welded, simplified in mode "minimal" and turned back; meshes under 8 triangles (and none) come back as they are. */
export function simplifyMinimalMesh<T extends TriMesh | null | undefined>(mesh: T): T {
  if (!mesh || mesh.triangles.length < 8) return mesh;
  const e = editableFrom(mesh);
  new MeshSimplifier(e).simplify({ mode: 'minimal' });
  return editableToMesh(e) as T;
}
