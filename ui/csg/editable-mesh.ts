// The interface layer's welded, indexed working form of a TriMesh: corners at
// the same place (within the weld distance) share one welded vertex, every
// welded vertex knows its live triangles, and triangles are deleted by a bit.
// Analysis, repair, simplification and the plan outline build one from a
// TriMesh, work on it and turn it back.

import { BitSet } from '../geometry/bitset';
import { Box3 } from '../geometry/box';
import { SpatialHash3 } from '../geometry/spatial-hash';
import { Triangle3, triangleNormal } from '../geometry/triangle3';
import { Vec2 } from '../geometry/vec2';
import {
  Vec3,
  vec3Cross,
  vec3Distance,
  vec3DistanceSquared,
  vec3Dot,
  vec3LengthSquared,
  vec3SameDirection,
  vec3Sub,
  type Vec3Like,
} from '../geometry/vec3';
import {
  MaterialTable,
  TriMesh,
  lerpVertex,
  rawVec3,
  type TriangleIndices,
  type VertexRecord,
} from '../mesh/trimesh';
import { RELATIVE_FACTOR, TOLERANCE_FLOOR } from '../geometry/tolerances';
import { ExactPointTable } from './exact-points';
import { EdgeIncidence } from './pair-table';

/** 2^27: welded indices stay below it so that an edge key fits a double exactly. */
export const EDGE_KEY_FACTOR = 134217728;
/** cos(1 degree): normals this close count as unchanged by an edit. */
export const ONE_DEGREE_COS = 0.9998477;

export function edgeKey(a: number, b: number): number {
  return a < b ? a * EDGE_KEY_FACTOR + b : b * EDGE_KEY_FACTOR + a;
}
/** edgeKey x 2, plus 1 when the half-edge runs from the larger index to the smaller. */
export function directedEdgeKey(a: number, b: number): number {
  return edgeKey(a, b) * 2 + (a < b ? 0 : 1);
}
export function edgeKeyLower(key: number): number {
  return Math.floor(key / EDGE_KEY_FACTOR);
}
export function edgeKeyUpper(key: number): number {
  return key - edgeKeyLower(key) * EDGE_KEY_FACTOR;
}

function copy3(p: Vec3Like): Vec3 {
  return rawVec3(p.x, p.y, p.z);
}
function copyRecord(v: VertexRecord): VertexRecord {
  const r: VertexRecord = { position: copy3(v.position), material: v.material };
  if (v.normal) r.normal = copy3(v.normal);
  if (v.uv) r.uv = new Vec2(v.uv.x, v.uv.y);
  return r;
}

/** The exact points of rebuildWeld, kept for the next weld. */
const weldTable = new ExactPointTable();
/** Scratch of isClosedFan: per welded index the stamp of the call that met it and its count; the neighbours met. */
let fanMark = new Int32Array(0);
let fanCount = new Int32Array(0);
let fanStamp = 0;
const fanNeighbours: number[] = [];

export class WeldedVertex {
  /** The vertex indices at this place, in the order they joined. */
  vertices: number[] = [];
  /** Live triangles with a corner here. */
  triangles = new Set<number>();
  dead = false;
  constructor(
    public position: Vec3,
    public index: number,
  ) {}
}

export class EditableMesh {
  singleMaterial = true;
  materials = new MaterialTable();
  currentMaterial?: number;
  /** Single-material mode: the positions; vertex-record mode: undefined. */
  positions?: Vec3[];
  /** Vertex-record mode: the records; single-material mode: undefined. */
  vertices?: VertexRecord[];
  triangles: TriangleIndices[] = [];
  deleted = new BitSet(1024);
  deletedCount = 0;
  welded: WeldedVertex[] = [];
  vertexToWelded: number[] = [];
  hash = new SpatialHash3<WeldedVertex>((w) => w.position, 1e-15);
  splitVertices: WeldedVertex[] = [];
  bounds = new Box3();
  private meanLongest = 0;
  private weld = 1e-15;

  // ---- vertices ----

  vertexCount(): number {
    return this.positions ? this.positions.length : this.vertices!.length;
  }
  vertexPositionOf(v: number): Vec3 {
    return this.positions ? this.positions[v] : this.vertices![v].position;
  }
  /** The record of a vertex in vertex-record mode; undefined in single-material mode. */
  recordOf(v: number): VertexRecord | undefined {
    return this.vertices?.[v];
  }
  private setVertexPosition(v: number, p: Vec3Like): void {
    const q = this.vertexPositionOf(v);
    q.x = p.x;
    q.y = p.y;
    q.z = p.z;
  }

  // ---- weld ----

  weldDistance(): number {
    return this.weld;
  }
  meanLongestEdge(): number {
    return this.meanLongest;
  }

  rebuildWeld(): void {
    const n = this.vertexCount();
    const { bounds, meanLongest, distance: d } = this.weldMeasures();
    this.bounds = bounds;
    this.meanLongest = meanLongest;
    this.weld = d;
    this.hash = new SpatialHash3<WeldedVertex>((w) => w.position, d);
    this.welded = [];
    this.splitVertices = [];
    this.vertexToWelded = new Array<number>(n);
    // A corner exactly at a welded vertex joins it whatever the search would
    // meet first: welded vertices made here lie at least the weld distance
    // apart, so no other one is within reach. Most corners repeat one.
    const exact = weldTable.reset(n);
    for (let v = 0; v < n; v++) {
      const p = this.vertexPositionOf(v);
      const k = exact.get(p.x, p.y, p.z);
      if (k >= 0) {
        const w = this.welded[k];
        this.setVertexPosition(v, w.position);
        this.vertexToWelded[v] = k;
        w.vertices.push(v);
        continue;
      }
      const made = this.welded.length;
      const w = this.weldVertex(p, v);
      if (this.welded.length > made) exact.add(w.position.x, w.position.y, w.position.z, w.index);
    }
  }

  /** The box of every vertex, the mean longest edge of the live triangles, and the weld distance they give. */
  weldMeasures(): { bounds: Box3; meanLongest: number; distance: number } {
    const n = this.vertexCount();
    const bounds = new Box3();
    for (let v = 0; v < n; v++) bounds.addPoint(this.vertexPositionOf(v));
    let sum = 0;
    let live = 0;
    for (let t = 0; t < this.triangles.length; t++) {
      if (this.deleted.test(t)) continue;
      const tri = this.triangles[t];
      const a = this.vertexPositionOf(tri.a);
      const b = this.vertexPositionOf(tri.b);
      const c = this.vertexPositionOf(tri.c);
      // vec3DistanceSquared of a-b, b-c and c-a written out: the loop runs
      // over every triangle of a large mesh, and each number the helper
      // handed back would be garbage of its own.
      let dx = a.x - b.x;
      let dy = a.y - b.y;
      let dz = a.z - b.z;
      const ab = dx * dx + dy * dy + dz * dz;
      dx = b.x - c.x;
      dy = b.y - c.y;
      dz = b.z - c.z;
      const bc = dx * dx + dy * dy + dz * dz;
      dx = c.x - a.x;
      dy = c.y - a.y;
      dz = c.z - a.z;
      const ca = dx * dx + dy * dy + dz * dz;
      sum += Math.sqrt(Math.max(ab, bc, ca));
      live++;
    }
    const meanLongest = live > 0 ? sum / live : 0;
    const diagonal = bounds.isEmpty ? 0 : bounds.size().length();
    let d = Math.max(1e-15, 1e-6 * diagonal);
    if (meanLongest > 0) d = Math.min(d, 0.05 * meanLongest);
    return { bounds, meanLongest, distance: d };
  }

  /** Joins the vertex to the first welded vertex closer than the weld distance, or starts one. */
  weldVertex(position: Vec3Like, vertex: number): WeldedVertex {
    let w = this.hash.get(position);
    if (w) {
      this.setVertexPosition(vertex, w.position);
    } else {
      w = new WeldedVertex(copy3(position), this.welded.length);
      this.welded.push(w);
      this.hash.put(w);
    }
    this.vertexToWelded[vertex] = w.index;
    w.vertices.push(vertex);
    return w;
  }

  // ---- queries ----

  isDeleted(t: number): boolean {
    return this.deleted.test(t);
  }
  weldedCorners(t: number): [number, number, number] {
    const tri = this.triangles[t];
    const m = this.vertexToWelded;
    return [m[tri.a], m[tri.b], m[tri.c]];
  }
  editableTriangle(t: number): Triangle3 {
    const tri = this.triangles[t];
    return new Triangle3(
      this.vertexPositionOf(tri.a),
      this.vertexPositionOf(tri.b),
      this.vertexPositionOf(tri.c),
    );
  }
  triangleNormalOf(t: number): Vec3 | null {
    const tri = this.triangles[t];
    return triangleNormal(
      this.vertexPositionOf(tri.a),
      this.vertexPositionOf(tri.b),
      this.vertexPositionOf(tri.c),
    );
  }
  /** The vertex of t's corner at welded vertex w. */
  cornerRecord(t: number, w: number): number {
    const tri = this.triangles[t];
    const m = this.vertexToWelded;
    if (m[tri.a] === w) return tri.a;
    if (m[tri.b] === w) return tri.b;
    if (m[tri.c] === w) return tri.c;
    throw new Error('no such vertex');
  }
  cornerMaterial(t: number, w: number): number {
    if (!this.vertices) throw new Error('no material in geometric mesh');
    return this.vertices[this.cornerRecord(t, w)].material;
  }
  /** The corner's normal; in single-material mode the face normal. */
  cornerNormal(t: number, w: number): Vec3 | null {
    const v = this.cornerRecord(t, w);
    if (!this.vertices) return this.triangleNormalOf(t);
    return this.vertices[v].normal ?? null;
  }
  cornerUv(t: number, w: number): Vec2 | null {
    if (!this.vertices) throw new Error('no uv in geometric mesh');
    return this.vertices[this.cornerRecord(t, w)].uv ?? null;
  }
  /** Live triangles with corners at both welded vertices. */
  edgeTriangles(a: number, b: number): number[] {
    const sa = this.welded[a].triangles;
    const sb = this.welded[b].triangles;
    const walk = sa.size <= sb.size ? sa : sb;
    const other = walk === sa ? sb : sa;
    const out: number[] = [];
    for (const t of walk) if (other.has(t)) out.push(t);
    return out;
  }
  /** Edge key -> the live, uncollapsed triangles on that edge, in triangle order; keys in order of first use. */
  edgeMap(): Map<number, number[]> {
    const map = new Map<number, number[]>();
    const m = this.vertexToWelded;
    const add = (key: number, t: number): void => {
      const list = map.get(key);
      if (list) list.push(t);
      else map.set(key, [t]);
    };
    for (let t = 0; t < this.triangles.length; t++) {
      if (this.deleted.test(t)) continue;
      const tri = this.triangles[t];
      const a = m[tri.a];
      const b = m[tri.b];
      const c = m[tri.c];
      if (a === b || b === c || c === a) continue;
      add(edgeKey(a, b), t);
      add(edgeKey(b, c), t);
      add(edgeKey(c, a), t);
    }
    return map;
  }
  /** What edgeMap holds (edges in order of first use, triangles in triangle order) in flat arrays. */
  edgeIncidence(): EdgeIncidence {
    const m = this.vertexToWelded;
    const triangles = this.triangles;
    const deleted = this.deleted;
    return EdgeIncidence.build(triangles.length, (t, out) => {
      if (deleted.test(t)) return false;
      const tri = triangles[t];
      const a = m[tri.a];
      const b = m[tri.b];
      const c = m[tri.c];
      if (a === b || b === c || c === a) return false;
      out[0] = a;
      out[1] = b;
      out[2] = c;
      return true;
    });
  }
  /** The other welded corners of w's triangles, each once, in order of first appearance. */
  weldedNeighbours(w: number): number[] {
    const out: number[] = [];
    // A small fan is searched in the list itself; a set only for large ones.
    let seen: Set<number> | null = null;
    const m = this.vertexToWelded;
    for (const t of this.welded[w].triangles) {
      const tri = this.triangles[t];
      for (let k = 0; k < 3; k++) {
        const q = m[k === 0 ? tri.a : k === 1 ? tri.b : tri.c];
        if (q === w) continue;
        if (seen) {
          if (seen.has(q)) continue;
          seen.add(q);
        } else {
          if (out.includes(q)) continue;
          if (out.length === 32) seen = new Set(out).add(q);
        }
        out.push(q);
      }
    }
    return out;
  }
  /** w has live triangles and each of its neighbours lies on exactly two of them. */
  isClosedFan(w: number): boolean {
    const tris = this.welded[w].triangles;
    if (tris.size === 0) return false;
    // How many of w's triangles each neighbour lies on, counted in arrays by
    // welded index that are marked with this call's stamp.
    const n = this.welded.length;
    if (fanMark.length < n) {
      fanMark = new Int32Array(Math.max(n, 2 * fanMark.length));
      fanCount = new Int32Array(fanMark.length);
      fanStamp = 0;
    }
    if (fanStamp === 0x7fffffff) {
      fanMark.fill(0);
      fanStamp = 0;
    }
    const stamp = ++fanStamp;
    const mark = fanMark;
    const count = fanCount;
    const seen = fanNeighbours;
    let distinct = 0;
    const m = this.vertexToWelded;
    for (const t of tris) {
      const tri = this.triangles[t];
      const a = m[tri.a];
      const b = m[tri.b];
      const c = m[tri.c];
      for (let k = 0; k < 3; k++) {
        const q = k === 0 ? a : k === 1 ? b : c;
        // Each other corner of the triangle once.
        if (q === w || (k >= 1 && q === a) || (k === 2 && q === b)) continue;
        if (mark[q] !== stamp) {
          mark[q] = stamp;
          count[q] = 1;
          seen[distinct++] = q;
        } else count[q]++;
      }
    }
    for (let i = 0; i < distinct; i++) if (count[seen[i]] !== 2) return false;
    return true;
  }
  weldedVerticesNear(p: Vec3Like, r: number): WeldedVertex[] {
    const out = this.hash.query(p, r);
    const r2 = r * r;
    for (const w of this.splitVertices) if (vec3DistanceSquared(w.position, p) <= r2) out.push(w);
    return out;
  }
  liveTriangles(): Triangle3[] {
    const out: Triangle3[] = [];
    for (let t = 0; t < this.triangles.length; t++)
      if (!this.deleted.test(t)) out.push(this.editableTriangle(t));
    return out;
  }
  /** Indices of the live triangles, ascending. */
  liveTriangleIndices(): number[] {
    const out: number[] = [];
    for (let t = 0; t < this.triangles.length; t++) if (!this.deleted.test(t)) out.push(t);
    return out;
  }
  liveTriangleCount(): number {
    return this.triangles.length - this.deletedCount;
  }
  /** p lies within max(weld distance, 0.001 x length) of the segment a-b; never for a zero-length segment. */
  isNearSegment(p: Vec3Like, a: Vec3Like, b: Vec3Like): boolean {
    const ab = vec3Sub(b, a);
    const l2 = vec3LengthSquared(ab);
    if (!(l2 > 0)) return false;
    let s = vec3Dot(vec3Sub(p, a), ab) / l2;
    s = s < 0 ? 0 : s > 1 ? 1 : s;
    const q = rawVec3(a.x + ab.x * s, a.y + ab.y * s, a.z + ab.z * s);
    return vec3Distance(p, q) <= Math.max(this.weld, 0.001 * Math.sqrt(l2));
  }
  isLiveWelded(w: number): boolean {
    const x = this.welded[w];
    return x !== undefined && !x.dead;
  }
  /** Same material, both or neither with a normal, normals within one arc second. */
  sameVertexAttributes(r1: VertexRecord, r2: VertexRecord): boolean {
    if (r1.material !== r2.material) return false;
    if (!r1.normal !== !r2.normal) return false;
    return !r1.normal || vec3SameDirection(r1.normal, r2.normal!);
  }

  // ---- edits ----

  addEditableVertex(
    position: Vec3Like,
    material?: number,
    normal?: Vec3Like | null,
    uv?: Vec2 | null,
  ): number {
    let v: number;
    if (this.positions) {
      v = this.positions.length;
      this.positions.push(copy3(position));
    } else {
      v = this.vertices!.length;
      const r: VertexRecord = {
        position: copy3(position),
        material: material ?? this.currentMaterial ?? 0,
      };
      if (normal) r.normal = copy3(normal);
      if (uv) r.uv = new Vec2(uv.x, uv.y);
      this.vertices!.push(r);
    }
    this.weldVertex(this.vertexPositionOf(v), v);
    return v;
  }
  /** Appends a record (a position in single-material mode) that belongs to welded vertex w. */
  addRecordToWelded(w: number, record: VertexRecord): number {
    const wv = this.welded[w];
    let v: number;
    if (this.positions) {
      v = this.positions.length;
      this.positions.push(copy3(wv.position));
    } else {
      v = this.vertices!.length;
      const r = copyRecord(record);
      r.position = copy3(wv.position);
      this.vertices!.push(r);
    }
    this.vertexToWelded[v] = w;
    wv.vertices.push(v);
    return v;
  }
  addTriangle(a: number, b: number, c: number): number {
    this.triangles.push({ a, b, c });
    return this.triangles.length - 1;
  }
  deleteTriangle(t: number): void {
    if (this.deleted.test(t)) return;
    this.deleted.set(t);
    this.deletedCount++;
    const tri = this.triangles[t];
    const m = this.vertexToWelded;
    const welded = this.welded;
    welded[m[tri.a]].triangles.delete(t);
    welded[m[tri.b]].triangles.delete(t);
    welded[m[tri.c]].triangles.delete(t);
  }
  /** Takes a deleted triangle back (linked again to its welded vertices). */
  restoreTriangle(t: number): void {
    if (!this.deleted.test(t)) return;
    this.deleted.reset(t);
    this.deletedCount--;
    this.linkTriangle(t);
  }
  linkTriangle(t: number): void {
    const tri = this.triangles[t];
    const m = this.vertexToWelded;
    const welded = this.welded;
    welded[m[tri.a]].triangles.add(t);
    welded[m[tri.b]].triangles.add(t);
    welded[m[tri.c]].triangles.add(t);
  }
  linkAllTriangles(): void {
    for (let t = 0; t < this.triangles.length; t++) if (!this.deleted.test(t)) this.linkTriangle(t);
  }
  isCollapsed(t: number): boolean {
    const tri = this.triangles[t];
    const m = this.vertexToWelded;
    const a = m[tri.a];
    const b = m[tri.b];
    const c = m[tri.c];
    return a === b || b === c || c === a;
  }
  removeCollapsedTriangles(): void {
    for (let t = 0; t < this.triangles.length; t++)
      if (!this.deleted.test(t) && this.isCollapsed(t)) this.deleteTriangle(t);
  }

  /** Moves welded vertex c onto b: the triangles on b-c go, c's other triangles take corners at b. */
  mergeWeldedVertex(b: number, c: number): boolean {
    if (b === c) return false;
    const wb = this.welded[b];
    const wc = this.welded[c];
    for (const t of this.edgeTriangles(b, c)) this.deleteTriangle(t);
    for (const t of [...wc.triangles]) {
      const vc = this.cornerRecord(t, c);
      let uv: Vec2 | undefined;
      if (this.vertices) uv = this.uvAtPoint(t, wb.position);
      const replacement = this.recordAtWelded(vc, b, uv);
      const tri = this.triangles[t];
      if (tri.a === vc) tri.a = replacement;
      else if (tri.b === vc) tri.b = replacement;
      else tri.c = replacement;
      wc.triangles.delete(t);
      wb.triangles.add(t);
    }
    this.retire(wc);
    return true;
  }

  private retire(w: WeldedVertex): void {
    if (!this.splitVertices.includes(w)) this.hash.remove(w);
    else this.splitVertices.splice(this.splitVertices.indexOf(w), 1);
    w.vertices = [];
    w.triangles.clear();
    w.dead = true;
  }

  /** The texture coordinates at point p by the barycentric weights of triangle t, when all its corners have some and it is not a sliver. */
  private uvAtPoint(t: number, p: Vec3Like): Vec2 | undefined {
    const tri = this.triangles[t];
    const r0 = this.vertices![tri.a];
    const r1 = this.vertices![tri.b];
    const r2 = this.vertices![tri.c];
    if (!r0.uv || !r1.uv || !r2.uv) return undefined;
    const p0 = r0.position;
    const e1 = vec3Sub(r1.position, p0);
    const e2 = vec3Sub(r2.position, p0);
    const longest2 = Math.max(
      vec3LengthSquared(e1),
      vec3LengthSquared(e2),
      vec3DistanceSquared(r1.position, r2.position),
    );
    const cross2 = vec3LengthSquared(vec3Cross(e1, e2));
    if (!(cross2 >= 1e-6 * longest2 * longest2)) return undefined;
    const q = vec3Sub(p, p0);
    const d00 = vec3Dot(e1, e1);
    const d01 = vec3Dot(e1, e2);
    const d11 = vec3Dot(e2, e2);
    const d20 = vec3Dot(q, e1);
    const d21 = vec3Dot(q, e2);
    const denom = d00 * d11 - d01 * d01;
    const wv = (d11 * d20 - d01 * d21) / denom;
    const ww = (d00 * d21 - d01 * d20) / denom;
    const wu = 1 - wv - ww;
    return new Vec2(
      wu * r0.uv.x + wv * r1.uv.x + ww * r2.uv.x,
      wu * r0.uv.y + wv * r1.uv.y + ww * r2.uv.y,
    );
  }

  /** A vertex at welded vertex w that stands in for the given vertex there: an existing record when one matches. */
  recordAtWelded(vertex: number, w: number, uv?: Vec2 | null): number {
    const wv = this.welded[w];
    if (!this.vertices) {
      if (wv.vertices.length > 0) return wv.vertices[0];
      return this.addRecordToWelded(w, { position: wv.position, material: 0 });
    }
    const source = this.vertices[vertex];
    const wanted = uv === undefined ? source.uv : (uv ?? undefined);
    let sameAttributes = -1;
    for (const v of wv.vertices) {
      const r = this.vertices[v];
      if (!this.sameVertexAttributes(r, source)) continue;
      const sameUv =
        !r.uv && !wanted
          ? true
          : !!r.uv &&
            !!wanted &&
            Math.abs(r.uv.x - wanted.x) <= 1e-9 &&
            Math.abs(r.uv.y - wanted.y) <= 1e-9;
      if (sameUv) return v;
      if (sameAttributes < 0) sameAttributes = v;
    }
    if (sameAttributes >= 0) return sameAttributes;
    const record: VertexRecord = { position: wv.position, material: source.material };
    if (source.normal) record.normal = source.normal;
    if (wanted) record.uv = wanted;
    return this.addRecordToWelded(w, record);
  }

  /** A new welded vertex (outside the hash) at w's place that takes over the listed triangles' corners at w. */
  splitWeldedVertex(w: number, triangles: Iterable<number>): number {
    const old = this.welded[w];
    const fresh = new WeldedVertex(copy3(old.position), this.welded.length);
    this.welded.push(fresh);
    this.splitVertices.push(fresh);
    const copies = new Map<number, number>();
    for (const t of triangles) {
      if (this.deleted.test(t) || !old.triangles.has(t)) continue;
      const v = this.cornerRecord(t, w);
      let nv = copies.get(v);
      if (nv === undefined) {
        nv = this.addRecordToWelded(
          fresh.index,
          this.vertices ? this.vertices[v] : { position: old.position, material: 0 },
        );
        copies.set(v, nv);
      }
      const tri = this.triangles[t];
      if (tri.a === v) tri.a = nv;
      else if (tri.b === v) tri.b = nv;
      else tri.c = nv;
      old.triangles.delete(t);
      fresh.triangles.add(t);
    }
    return fresh.index;
  }

  /** Moves welded vertex w with all its vertices to p (its hash entry is renewed). */
  moveWelded(w: number, p: Vec3Like): void {
    const wv = this.welded[w];
    const inHash = !this.splitVertices.includes(wv);
    if (inHash) this.hash.remove(wv);
    wv.position.x = p.x;
    wv.position.y = p.y;
    wv.position.z = p.z;
    if (inHash) this.hash.put(wv);
    for (const v of wv.vertices) this.setVertexPosition(v, p);
  }

  /** Splits triangle t along its edge b-c at the welded points strictly inside that edge; the new triangles. */
  splitEdgeAt(t: number, b: number, c: number, points: readonly number[]): number[] {
    if (this.deleted.test(t)) return [];
    const corners = this.weldedCorners(t);
    const ib = corners.indexOf(b);
    const ic = corners.indexOf(c);
    if (ib < 0 || ic < 0 || ib === ic) return [];
    const ix = 3 - ib - ic;
    const x = corners[ix];
    if (x === b || x === c) return [];
    const pb = this.welded[b].position;
    const pc = this.welded[c].position;
    const bc = vec3Sub(pc, pb);
    const l2 = vec3LengthSquared(bc);
    const kept: { w: number; s: number }[] = [];
    for (const p of points) {
      if (p === b || p === c || p === x) continue;
      const wp = this.welded[p];
      if (!wp || wp.vertices.length === 0) continue;
      if (kept.some((k) => k.w === p)) continue;
      const s = l2 > 0 ? vec3Dot(vec3Sub(wp.position, pb), bc) / l2 : 0;
      if (s > 1e-9 && s < 1 - 1e-9) kept.push({ w: p, s });
    }
    if (kept.length === 0) return [];
    kept.sort((p, q) => p.s - q.s);
    const tri = this.triangles[t];
    const verts = [tri.a, tri.b, tri.c];
    const vb = verts[ib];
    const vc = verts[ic];
    const vx = verts[ix];
    const list = [vb];
    for (const k of kept) {
      if (!this.vertices) list.push(this.welded[k.w].vertices[0]);
      else {
        const r = lerpVertex(this.vertices[vb], this.vertices[vc], k.s, this.welded[k.w].position);
        list.push(this.addRecordToWelded(k.w, r));
      }
    }
    list.push(vc);
    // t runs c -> b when c comes right before b in its turning order.
    if ((ic + 1) % 3 === ib) list.reverse();
    this.deleteTriangle(t);
    const made: number[] = [];
    for (let i = 0; i + 1 < list.length; i++) {
      const n = this.addTriangle(list[i], list[i + 1], vx);
      this.linkTriangle(n);
      made.push(n);
    }
    return made;
  }

  /** Removes welded vertex c by moving it onto b, only where nothing visible changes. */
  collapseEdgeChecked(b: number, c: number): boolean {
    if (b === c || !this.isLiveWelded(b) || !this.isLiveWelded(c)) return false;
    const onEdge = this.edgeTriangles(b, c);
    if (onEdge.length !== 1 && onEdge.length !== 2) return false;
    const wb = this.welded[b];
    const wc = this.welded[c];
    const others = [...wc.triangles].filter((t) => !onEdge.includes(t));
    const close = vec3Distance(wb.position, wc.position) < this.weld;
    let replacement: [number, number, number] | null = null;
    if (onEdge.length === 2) {
      const [t0, t1] = onEdge;
      const l = this.weldedCorners(t0).find((q) => q !== b && q !== c)!;
      const m = this.weldedCorners(t1).find((q) => q !== b && q !== c)!;
      if (l === undefined || m === undefined) return false;
      if (
        !close &&
        !this.isNearSegment(wc.position, this.welded[l].position, this.welded[m].position)
      )
        return false;
      if (others.length === 0) {
        if (this.vertices && this.cornerMaterial(t0, b) !== this.cornerMaterial(t1, b))
          return false;
        // t0 with its corner at c replaced by t1's vertex at m keeps t0's turning order.
        const tri = this.triangles[t0];
        const vc0 = this.cornerRecord(t0, c);
        const vm = this.cornerRecord(t1, m);
        const r: [number, number, number] = [tri.a, tri.b, tri.c];
        r[r.indexOf(vc0)] = vm;
        const n0 = this.triangleNormalOf(t0);
        const nr = triangleNormal(
          this.vertexPositionOf(r[0]),
          this.vertexPositionOf(r[1]),
          this.vertexPositionOf(r[2]),
        );
        if (!n0 || !nr || vec3Dot(n0, nr) < ONE_DEGREE_COS) return false;
        replacement = r;
      }
    } else {
      if (others.length === 0) return false;
      const boundary: number[] = [];
      for (const u of this.weldedNeighbours(c)) {
        if (u === b) continue;
        if (this.edgeTriangles(c, u).length === 1) boundary.push(u);
      }
      if (boundary.length !== 1) return false;
      if (!this.isNearSegment(wc.position, this.welded[boundary[0]].position, wb.position))
        return false;
    }
    if (this.vertices) {
      const corners = others.map((t) => this.vertices![this.cornerRecord(t, c)]);
      for (let i = 0; i < corners.length; i++)
        for (let j = i + 1; j < corners.length; j++) {
          const p = corners[i];
          const q = corners[j];
          const agree =
            !p.normal && !q.normal
              ? true
              : !!p.normal && !!q.normal && vec3Dot(p.normal, q.normal) > ONE_DEGREE_COS;
          if (!agree) continue;
          if (p.material !== q.material || !p.uv !== !q.uv) return false;
          if (
            p.uv &&
            q.uv &&
            (Math.abs(p.uv.x - q.uv.x) > 1e-5 || Math.abs(p.uv.y - q.uv.y) > 1e-5)
          )
            return false;
        }
    }
    for (const t of others) {
      const before = this.triangleNormalOf(t);
      const after = this.normalWithMoved(t, c, wb.position);
      if (!before || !after || vec3Dot(before, after) < ONE_DEGREE_COS) return false;
    }
    if (!this.mergeWeldedVertex(b, c)) return false;
    if (replacement)
      this.linkTriangle(this.addTriangle(replacement[0], replacement[1], replacement[2]));
    return true;
  }

  /**
   * Whether triangle t, its corner at welded vertex w moved to p, has a unit
   * normal (normalWithMoved is not null) whose dot product with `before` is
   * not below `limit`. The same arithmetic as normalWithMoved, in local
   * numbers: in the simplifier's sweeps it runs for nearly every edge, and
   * the numbers the helpers hand back there come to megabytes of garbage.
   */
  movedNormalWithin(t: number, w: number, p: Vec3Like, before: Vec3Like, limit: number): boolean {
    const tri = this.triangles[t];
    const m = this.vertexToWelded;
    const a = m[tri.a] === w ? p : this.vertexPositionOf(tri.a);
    const b = m[tri.b] === w ? p : this.vertexPositionOf(tri.b);
    const c = m[tri.c] === w ? p : this.vertexPositionOf(tri.c);
    const ax = a.x;
    const ay = a.y;
    const az = a.z;
    const ux = b.x - ax;
    const uy = b.y - ay;
    const uz = b.z - az;
    const vx = c.x - ax;
    const vy = c.y - ay;
    const vz = c.z - az;
    const cx = uy * vz - uz * vy;
    const cy = uz * vx - ux * vz;
    const cz = ux * vy - uy * vx;
    const len = Math.sqrt(cx * cx + cy * cy + cz * cz);
    // The longest edge as triangleNormal measures it: |a - b|, |b - c|, |c - a|.
    let dx = ax - b.x;
    let dy = ay - b.y;
    let dz = az - b.z;
    const ab = Math.sqrt(dx * dx + dy * dy + dz * dz);
    dx = b.x - c.x;
    dy = b.y - c.y;
    dz = b.z - c.z;
    const bc = Math.sqrt(dx * dx + dy * dy + dz * dz);
    dx = c.x - ax;
    dy = c.y - ay;
    dz = c.z - az;
    const ca = Math.sqrt(dx * dx + dy * dy + dz * dz);
    const longest = Math.abs(Math.max(ab, bc, ca));
    const tolerance = Math.max(TOLERANCE_FLOOR, RELATIVE_FACTOR * longest) * longest;
    if (Number.isNaN(len) || len <= tolerance) return false;
    // Written as the test it stands for: a dot product of NaN passes.
    return !(before.x * (cx / len) + before.y * (cy / len) + before.z * (cz / len) < limit);
  }

  /** Triangle t's unit normal with its corner at welded vertex w moved to p. */
  normalWithMoved(t: number, w: number, p: Vec3Like, out?: Vec3): Vec3 | null {
    const tri = this.triangles[t];
    const m = this.vertexToWelded;
    const a = m[tri.a] === w ? p : this.vertexPositionOf(tri.a);
    const b = m[tri.b] === w ? p : this.vertexPositionOf(tri.b);
    const c = m[tri.c] === w ? p : this.vertexPositionOf(tri.c);
    return triangleNormal(a, b, c, out);
  }

  // ---- output ----

  dropDeletedTriangles(): void {
    if (this.deletedCount === 0) return;
    const list = this.triangles;
    const deleted = this.deleted;
    const kept: TriangleIndices[] = [];
    for (let t = 0; t < list.length; t++) if (!deleted.test(t)) kept.push(list[t]);
    this.triangles = kept;
    this.deleted = new BitSet(Math.max(1024, this.triangles.length));
    this.deletedCount = 0;
  }
}

/**
 * Fills the editable mesh from a copy of the TriMesh and welds it. Taking
 * the mesh over instead, the editable mesh works on the mesh's own vertices
 * and triangles, and the mesh is left empty: for a mesh nothing else holds.
 */
export function initEditableMesh(e: EditableMesh, mesh: TriMesh, takeOver = false): EditableMesh {
  e.singleMaterial = mesh.isSingleMaterial();
  e.materials = mesh.materials.clone();
  e.currentMaterial = mesh.currentMaterial;
  if (mesh.positions) {
    e.positions = takeOver ? mesh.positions : mesh.positions.map(copy3);
    e.vertices = undefined;
  } else {
    e.vertices = takeOver ? mesh.vertices! : mesh.vertices!.map(copyRecord);
    e.positions = undefined;
  }
  if (takeOver) {
    e.triangles = mesh.triangles;
    mesh.triangles = [];
    if (mesh.positions) mesh.positions = [];
    else mesh.vertices = [];
    mesh.invalidateBounds();
  } else e.triangles = mesh.triangles.map((t) => ({ a: t.a, b: t.b, c: t.c }));
  e.deleted = new BitSet(Math.max(1024, e.triangles.length));
  e.deletedCount = 0;
  e.rebuildWeld();
  e.linkAllTriangles();
  e.removeCollapsedTriangles();
  return e;
}

/** A welded copy of the mesh. */
export function editableFrom(mesh: TriMesh): EditableMesh {
  return initEditableMesh(new EditableMesh(), mesh);
}

/** The mesh welded in place: its vertices and triangles become the editable mesh's, and it is left empty. */
export function editableTakingOver(mesh: TriMesh): EditableMesh {
  return initEditableMesh(new EditableMesh(), mesh, true);
}

/** Drops deleted triangles and unused vertices (keeping the order of the rest), then welds again. */
export function compactEditableMesh(e: EditableMesh): void {
  compactVertices(e);
  e.linkAllTriangles();
}

/** compactEditableMesh but for linking the triangles to their welded vertices again. */
function compactVertices(e: EditableMesh): void {
  dropUnusedVertices(e);
  e.rebuildWeld();
}

/** The items kept (a new index in `at`, -1: dropped), in order. */
function keptAt<T>(items: readonly T[], at: Int32Array): T[] {
  const out: T[] = [];
  for (let v = 0; v < items.length; v++) if (at[v] >= 0) out.push(items[v]);
  return out;
}

/** Drops deleted triangles and the vertices no triangle uses, keeping the order of the rest. */
function dropUnusedVertices(e: EditableMesh): void {
  e.dropDeletedTriangles();
  const n = e.vertexCount();
  const used = new Int32Array(n).fill(-1);
  for (const t of e.triangles) {
    used[t.a] = 0;
    used[t.b] = 0;
    used[t.c] = 0;
  }
  let next = 0;
  for (let v = 0; v < n; v++) if (used[v] === 0) used[v] = next++;
  if (next === n) return;
  if (e.positions) e.positions = keptAt(e.positions, used);
  else e.vertices = keptAt(e.vertices!, used);
  for (const t of e.triangles) {
    t.a = used[t.a];
    t.b = used[t.b];
    t.c = used[t.c];
  }
}

export function editableToMesh(e: EditableMesh): TriMesh {
  if (e.deletedCount > 0) compactEditableMesh(e);
  const m = new TriMesh(e.singleMaterial);
  m.materials = e.materials.clone();
  m.currentMaterial = e.currentMaterial;
  if (e.positions) m.positions = e.positions.map(copy3);
  else m.vertices = e.vertices!.map(copyRecord);
  m.triangles = e.triangles.map((t) => ({ a: t.a, b: t.b, c: t.c }));
  return m;
}

/**
 * editableIntoMesh for an editable mesh whose edits since its last weld only
 * took vertices out, put corners onto welded vertices and tiled triangles
 * between them, as the lossless simplification does: every position is
 * still one of the welded ones, which lie at least the weld distance apart,
 * so the weld after the compaction moves no vertex unless its distance has
 * grown, and it is left out then.
 */
export function weldedEditableIntoMesh(e: EditableMesh): TriMesh {
  if (e.deletedCount > 0) {
    dropUnusedVertices(e);
    if (e.weldMeasures().distance > e.weldDistance()) e.rebuildWeld();
  }
  return editableIntoMesh(e);
}

/**
 * editableToMesh for an editable mesh that is not used again: the mesh takes
 * over its vertices and triangles instead of copies (the weld after the
 * compaction still moves vertices as it would).
 */
export function editableIntoMesh(e: EditableMesh): TriMesh {
  if (e.deletedCount > 0) compactVertices(e);
  const m = new TriMesh(e.singleMaterial);
  m.materials = e.materials.clone();
  m.currentMaterial = e.currentMaterial;
  if (e.positions) m.positions = e.positions;
  else m.vertices = e.vertices!;
  m.triangles = e.triangles;
  if (e.positions) e.positions = [];
  else e.vertices = [];
  e.triangles = [];
  return m;
}
