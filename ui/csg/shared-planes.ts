// Shared-plane resolution of one CSG step. Where the two operands have faces
// in one plane (boxes on one floor, a wall flush with another), clipping by
// ray votes would leave slivers, double faces and cracks. This pass finds the
// planes the operands share, snaps their vertices exactly onto them, and
// resolves each plane in 2D: the faces become labelled regions, an
// arrangement decides which parts survive, and the survivors are tiled into
// triangles that take their attributes from the faces they replace. The
// triangles dealt with here are skipped by the ordinary clipping; a plane
// whose resolution fails is left to it.

import { arrangementBoolean, type ArrangementPredicate } from '../geometry/arrangement';
import { Box3 } from '../geometry/box';
import { BoundingVolumeTree } from '../geometry/bvh';
import { Plane, planeSignedDistance } from '../geometry/plane';
import { pointInTriangle2DTolerant, polygonSignedArea } from '../geometry/predicates';
import { triangleOverlapArea, type Triangle2 } from '../geometry/triangle-predicates';
import { triangleCross, triangleNormal, vec2DropAxis } from '../geometry/triangle3';
import { areaTolerance, coarseTolerance, looseTolerance, relativeTolerance } from '../geometry/tolerances';
import { Vec2 } from '../geometry/vec2';
import {
  Vec3,
  vec3Cross,
  vec3DominantAxis,
  vec3Distance,
  vec3Dot,
  vec3Length,
  vec3Scale,
  vec3Sub,
  type Vec3Like,
} from '../geometry/vec3';
import { rawVec3, type TriMesh } from '../mesh/trimesh';
import { clipPolygon, cornerOf, flipCorner, isDegenerateFragment, type ClipCorner, type ClipSide, type Fragment } from './clip';
import { ExactPointTable } from './exact-points';
import { PlaneAttributeSampler, lowerBound, tileRegion, traceRegions, type FlatTriangle } from './plane-regions';
import { planeFrameFor, toPlane2d, type PlaneFrame } from './repair';

export interface SharedPlaneOptions {
  ph?: string;
}

/** A triangle's plane with its normal made canonical (largest component positive). */
export interface PlaneRecord {
  normal: Vec3;
  d: number;
  corners: [Vec3, Vec3, Vec3];
  longest: number;
}

export interface CoplanarCluster {
  normal: Vec3;
  d: number;
  anchor: Vec3;
  longest: number;
  triangles: number[];
  records: PlaneRecord[];
}

export interface SharedPlaneGroup {
  plane: Plane;
  /** Triangles of operand a and of operand b in this plane. */
  a: number[];
  b: number[];
}

interface MeshPlanes {
  records: (PlaneRecord | null)[];
  longest: number;
  clusters: CoplanarCluster[];
  /** Triangles that touch the region box. */
  inRegion: Uint8Array;
}

export interface SharedPlaneContext {
  /** The overlap of the two operands' boxes. */
  region: Box3;
  planes: Map<TriMesh, MeshPlanes>;
  pairing: { a: TriMesh; b: TriMesh; groups: SharedPlaneGroup[] } | null;
}

function positionOf(mesh: TriMesh, v: number): Vec3 {
  return mesh.positions ? mesh.positions[v] : mesh.vertices![v].position;
}
function cornersOf(mesh: TriMesh, t: number): [Vec3, Vec3, Vec3] {
  const tri = mesh.triangles[t];
  return [positionOf(mesh, tri.a), positionOf(mesh, tri.b), positionOf(mesh, tri.c)];
}

const recordCross = rawVec3(0, 0, 0);

export function planeRecord(a: Vec3, b: Vec3, c: Vec3): PlaneRecord | null {
  // In numbers: a record is made for every triangle of both operands.
  const cross = triangleCross(a, b, c, recordCross);
  const longest = Math.max(vec3Distance(a, b), vec3Distance(b, c), vec3Distance(c, a));
  const len = vec3Length(cross);
  if (!(len > areaTolerance(longest))) return null;
  const inv = 1 / len;
  let nx = cross.x * inv;
  let ny = cross.y * inv;
  let nz = cross.z * inv;
  const ax = Math.abs(nx);
  const ay = Math.abs(ny);
  const az = Math.abs(nz);
  // The dominant axis (a tie goes to the later one) made positive.
  if ((ax > ay && ax > az ? nx : ay > az ? ny : nz) < 0) {
    nx *= -1;
    ny *= -1;
    nz *= -1;
  }
  const n = rawVec3(nx, ny, nz);
  return { normal: n, d: -(nx * a.x + ny * a.y + nz * a.z), corners: [a, b, c], longest };
}

function distanceToRecord(r: { normal: Vec3; d: number }, p: Vec3Like): number {
  return Math.abs(vec3Dot(r.normal, p) + r.d);
}

/** The plane handling of the step asks for the pass and the two boxes overlap. */
export function sharedPlaneRegion(a: TriMesh, b: TriMesh, options: SharedPlaneOptions): SharedPlaneContext | null {
  const ph = options.ph ?? 'auto';
  if (ph !== 'auto' && ph !== 'polygon') return null;
  const region = a.bounds().intersection(b.bounds());
  if (!region) return null;
  return { region, planes: new Map(), pairing: null };
}

function meshLongestEdge(mesh: TriMesh): number {
  let longest = 0;
  for (const tri of mesh.triangles) {
    const a = positionOf(mesh, tri.a);
    const b = positionOf(mesh, tri.b);
    const c = positionOf(mesh, tri.c);
    longest = Math.max(longest, vec3Distance(a, b), vec3Distance(b, c), vec3Distance(c, a));
  }
  return longest;
}

/** The box of triangle t meets the box (new Box3().addPoints(corners).intersects(box), without the box). */
function triangleMeetsBox(mesh: TriMesh, t: number, box: Box3): boolean {
  if (box.isEmpty) return false;
  const tri = mesh.triangles[t];
  const a = positionOf(mesh, tri.a);
  const b = positionOf(mesh, tri.b);
  const c = positionOf(mesh, tri.c);
  let lx = a.x;
  let ly = a.y;
  let lz = a.z;
  let hx = a.x;
  let hy = a.y;
  let hz = a.z;
  for (const p of [b, c]) {
    if (p.x < lx) lx = p.x;
    if (p.y < ly) ly = p.y;
    if (p.z < lz) lz = p.z;
    if (p.x > hx) hx = p.x;
    if (p.y > hy) hy = p.y;
    if (p.z > hz) hz = p.z;
  }
  const l = box.lower;
  const h = box.higher;
  return l.x <= hx && h.x >= lx && l.y <= hy && h.y >= ly && l.z <= hz && h.z >= lz;
}

/** Cells of one coordinate written from out[at]: its own and, near a border, the neighbour; how many. */
function cellsInto(v: number, size: number, tol: number, out: Float64Array, at: number): number {
  const c = Math.floor(v / size);
  let n = 0;
  out[at + n++] = c;
  if (v - c * size <= tol) out[at + n++] = c - 1;
  if ((c + 1) * size - v <= tol) out[at + n++] = c + 1;
  return n;
}
/** The cells of planesOf's search: three places for each of the four coordinates. */
const cellScratch = new Float64Array(12);

/** The plane records of a mesh and its clusters of triangles in one plane near the region (cached). */
function planesOf(context: SharedPlaneContext, mesh: TriMesh): MeshPlanes {
  const cached = context.planes.get(mesh);
  if (cached) return cached;
  const angle = 0.001;
  let r = 0;
  const n = mesh.vertexCount();
  for (let v = 0; v < n; v++) r = Math.max(r, vec3Length(positionOf(mesh, v)));
  const E = meshLongestEdge(mesh);
  const t = Math.max(coarseTolerance(E), 5 * relativeTolerance(E));
  const h = 2 * Math.sin(angle / 2);
  const o = Math.max(t, 2 * angle * r);
  const cellN = 8 * h;
  const cellO = 8 * o;
  const cosA = Math.cos(angle);
  const region = context.region.expanded(t);
  const records = mesh.triangles.map((_, i) => {
    const [a, b, c] = cornersOf(mesh, i);
    return planeRecord(a, b, c);
  });
  const inRegion = new Uint8Array(mesh.triangles.length);
  const grid = new Map<number, CoplanarCluster[]>();
  const cellKey = (x: number, y: number, z: number, d: number) =>
    (Math.imul(x, 73856093) ^ Math.imul(y, 19349663) ^ Math.imul(z, 83492791) ^ Math.imul(d, 2654435761 | 0)) >>> 0;
  const clusters: CoplanarCluster[] = [];
  for (let i = 0; i < mesh.triangles.length; i++) {
    const rec = records[i];
    if (!triangleMeetsBox(mesh, i, region)) continue;
    inRegion[i] = 1;
    if (!rec) continue;
    // The cells of the four coordinates, three places each: own cell first, then its neighbours near a border.
    const cells = cellScratch;
    const nx = cellsInto(rec.normal.x, cellN, h, cells, 0);
    const ny = cellsInto(rec.normal.y, cellN, h, cells, 3);
    const nz = cellsInto(rec.normal.z, cellN, h, cells, 6);
    const nd = cellsInto(rec.d, cellO, o, cells, 9);
    let found: CoplanarCluster | null = null;
    search: for (let ix = 0; ix < nx; ix++)
      for (let iy = 0; iy < ny; iy++)
        for (let iz = 0; iz < nz; iz++)
          for (let id = 0; id < nd; id++) {
            const list = grid.get(cellKey(cells[ix], cells[3 + iy], cells[6 + iz], cells[9 + id]));
            if (!list) continue;
            for (const cl of list) {
              if (Math.abs(vec3Dot(cl.normal, rec.normal)) >= cosA && distanceToRecord(rec, cl.anchor) <= t) {
                found = cl;
                break search;
              }
            }
          }
    if (found) {
      found.triangles.push(i);
      found.records.push(rec);
      found.longest = Math.max(found.longest, rec.longest);
      continue;
    }
    const cl: CoplanarCluster = { normal: rec.normal, d: rec.d, anchor: rec.corners[0], longest: rec.longest, triangles: [i], records: [rec] };
    clusters.push(cl);
    const key = cellKey(cells[0], cells[3], cells[6], cells[9]);
    const list = grid.get(key);
    if (list) list.push(cl);
    else grid.set(key, [cl]);
  }
  const planes = { records, longest: E, clusters, inRegion };
  context.planes.set(mesh, planes);
  return planes;
}

class UnionFind {
  readonly parent: Int32Array;
  constructor(n: number) {
    this.parent = new Int32Array(n);
    for (let i = 0; i < n; i++) this.parent[i] = i;
  }
  find(i: number): number {
    while (this.parent[i] !== i) i = this.parent[i] = this.parent[this.parent[i]];
    return i;
  }
  union(a: number, b: number): void {
    const ra = this.find(a);
    const rb = this.find(b);
    if (ra !== rb) this.parent[rb] = ra;
  }
}

/** The planes the two meshes share near the region, each with its triangles of both (cached per pair). */
export function pairSharedPlanes(context: SharedPlaneContext, a: TriMesh, b: TriMesh): SharedPlaneGroup[] {
  if (context.pairing && context.pairing.a === a && context.pairing.b === b) return context.pairing.groups;
  const pa = planesOf(context, a);
  const pb = planesOf(context, b);
  const L = Math.max(pa.longest, pb.longest);
  const t = Math.max(coarseTolerance(L), 5 * relativeTolerance(pa.longest), 5 * relativeTolerance(pb.longest));
  let anchors = 0;
  for (const cl of [...pa.clusters, ...pb.clusters]) anchors = Math.max(anchors, vec3Length(cl.anchor));
  const o = Math.max(t, 0.002 * anchors);
  const cos1 = Math.cos(0.001);
  // A record lies within 0.001 of its cluster's normal, so records match only
  // across clusters within 0.003 of each other: those pairs are compared record by record.
  const cos3 = Math.cos(0.003);
  const nA = a.triangles.length;
  const uf = new UnionFind(nA + b.triangles.length);
  const matched = new Uint8Array(nA);
  const onPlane = (r: PlaneRecord, other: PlaneRecord) => r.corners.every((p) => distanceToRecord(other, p) <= t);
  // Which pairs unite decides the groups, not the order they are met in. Unit
  // normals within 0.003 of each other (or of each other's opposite) differ by
  // at most 0.003 in x, so B's clusters are sought by x among them sorted.
  const bClusters = pb.clusters;
  // A normal that is not finite unites nothing.
  const byX = Array.from(bClusters.keys())
    .filter((k) => Number.isFinite(bClusters[k].normal.x))
    .sort((p, q) => bClusters[p].normal.x - bClusters[q].normal.x || p - q);
  const xs = byX.map((k) => bClusters[k].normal.x);
  const reach = 0.0031;
  const pairClusters = (ca: CoplanarCluster, cb: CoplanarCluster): void => {
    if (Math.abs(vec3Dot(ca.normal, cb.normal)) < cos3) return;
    if (Math.abs(Math.abs(ca.d) - Math.abs(cb.d)) > 4 * o + ca.longest + cb.longest) return;
    ca.triangles.forEach((tri, k) => {
      const rec = ca.records[k];
      cb.triangles.forEach((other, j) => {
        const cand = cb.records[j];
        if (Math.abs(vec3Dot(rec.normal, cand.normal)) < cos1) return;
        if (!onPlane(rec, cand) || !onPlane(cand, rec)) return;
        uf.union(tri, nA + other);
        matched[tri] = 1;
      });
    });
  };
  for (const ca of pa.clusters) {
    const x = ca.normal.x;
    if (!Number.isFinite(x)) continue;
    // The stretches around x and -x, as one when they meet.
    const lo1 = Math.min(x, -x) - reach;
    const hi1 = Math.min(x, -x) + reach;
    const lo2 = Math.max(x, -x) - reach;
    const hi2 = Math.max(x, -x) + reach;
    const stretches = hi1 >= lo2 ? [[lo1, hi2]] : [[lo1, hi1], [lo2, hi2]];
    for (const [lo, hi] of stretches)
      for (let r = lowerBound(xs, lo); r < xs.length && xs[r] <= hi; r++) pairClusters(ca, bClusters[byX[r]]);
  }
  const byRoot = new Map<number, { a: number[]; b: number[] }>();
  const rootOf = (i: number) => {
    const r = uf.find(i);
    let g = byRoot.get(r);
    if (!g) byRoot.set(r, (g = { a: [], b: [] }));
    return g;
  };
  for (const cl of pa.clusters) for (const tri of cl.triangles) rootOf(tri).a.push(tri);
  for (const cl of pb.clusters) for (const tri of cl.triangles) rootOf(nA + tri).b.push(tri);
  const clusterOf = new Map<number, CoplanarCluster>();
  for (const cl of pa.clusters) for (const tri of cl.triangles) clusterOf.set(tri, cl);
  const groups: SharedPlaneGroup[] = [];
  const matchCount = new Map<CoplanarCluster, number>();
  const matchesOf = (cl: CoplanarCluster): number => {
    let count = matchCount.get(cl);
    if (count === undefined) {
      count = 0;
      for (const x of cl.triangles) if (matched[x]) count++;
      matchCount.set(cl, count);
    }
    return count;
  };
  for (const g of byRoot.values()) {
    if (g.a.length === 0 || g.b.length === 0) continue;
    let best: CoplanarCluster | null = null;
    let bestCount = -1;
    for (const tri of g.a) {
      const cl = clusterOf.get(tri)!;
      const count = matchesOf(cl);
      if (count > bestCount) {
        bestCount = count;
        best = cl;
      }
    }
    groups.push({ plane: new Plane(best!.normal, best!.d), a: g.a, b: g.b });
  }
  // Widen: triangles near the region in (nearly) the same plane join, so whole faces are resolved.
  const inGroupA = new Uint8Array(nA);
  const inGroupB = new Uint8Array(b.triangles.length);
  for (const g of groups) {
    for (const x of g.a) inGroupA[x] = 1;
    for (const x of g.b) inGroupB[x] = 1;
  }
  const cos4 = Math.cos(0.004);
  const fits = (rec: PlaneRecord | null, plane: Plane, cos: number, tol: number) =>
    !!rec && Math.abs(vec3Dot(rec.normal, plane.normal)) >= cos && rec.corners.every((p) => Math.abs(planeSignedDistance(plane, p)) <= tol);
  const order = groups.map((g, i) => ({ g, i })).sort((p, q) => q.g.a.length + q.g.b.length - (p.g.a.length + p.g.b.length) || p.i - q.i);
  for (const { g } of order) {
    for (let x = 0; x < nA; x++) if (!inGroupA[x] && pa.inRegion[x] && fits(pa.records[x], g.plane, cos4, 4 * t)) {
      inGroupA[x] = 1;
      g.a.push(x);
    }
    for (let x = 0; x < b.triangles.length; x++) if (!inGroupB[x] && pb.inRegion[x] && fits(pb.records[x], g.plane, cos4, 4 * t)) {
      inGroupB[x] = 1;
      g.b.push(x);
    }
  }
  // The parts of those faces outside the region join too.
  for (const [planes, inGroup, side] of [
    [pa, inGroupA, 'a'],
    [pb, inGroupB, 'b'],
  ] as const) {
    const tol = Math.max(coarseTolerance(planes.longest), 5 * relativeTolerance(planes.longest));
    for (let x = 0; x < planes.records.length; x++) {
      if (inGroup[x] || planes.inRegion[x]) continue;
      const g = groups.find((gr) => fits(planes.records[x], gr.plane, cos1, tol));
      if (!g) continue;
      inGroup[x] = 1;
      g[side].push(x);
    }
  }
  for (const g of groups) {
    g.a.sort((p, q) => p - q);
    g.b.sort((p, q) => p - q);
  }
  context.pairing = { a, b, groups };
  return groups;
}

interface OnPlaneTriangle {
  corners: [Vec3, Vec3, Vec3];
  normal: Vec3 | null;
  axis: 0 | 1 | 2;
  flat: Triangle2;
  box: Box3;
}

/** A triangle made ready for many point-on-triangle tests (pointInTriangle3's, with its normal and projection kept). */
function prepareOnPlane(corners: [Vec3, Vec3, Vec3], grow: number): OnPlaneTriangle {
  const normal = triangleNormal(corners[0], corners[1], corners[2]);
  const axis = normal ? vec3DominantAxis(normal) : 2;
  const flat = corners.map((c) => vec2DropAxis(c, axis)) as unknown as Triangle2;
  return { corners, normal, axis, flat, box: new Box3().addPoints(corners).expand(grow) };
}

function onPreparedTriangle(p: Vec3, t: OnPlaneTriangle, tolerance: number): boolean {
  if (!t.normal || !t.box.contains(p)) return false;
  const a = t.corners[0];
  if (Math.abs(t.normal.x * (p.x - a.x) + t.normal.y * (p.y - a.y) + t.normal.z * (p.z - a.z)) > tolerance) return false;
  return pointInTriangle2DTolerant(vec2DropAxis(p, t.axis), t.flat);
}

/** Moves p onto up to three planes in turn, each along what its normal adds to the directions used before. */
function projectOntoPlanes(p: Vec3, planes: readonly Plane[]): Vec3 {
  let q = p.clone();
  const used: Vec3[] = [];
  for (const plane of planes) {
    if (used.length >= 3) break;
    let r = plane.normal.clone();
    for (const e of used) r = vec3Sub(r, vec3Scale(e, vec3Dot(r, e)));
    const f = vec3Length(r);
    if (f < 0.25) continue;
    const e = vec3Scale(r, 1 / f);
    const distance = planeSignedDistance(plane, q);
    q = rawVec3(q.x + e.x * (-distance / f), q.y + e.y * (-distance / f), q.z + e.z * (-distance / f));
    used.push(e);
  }
  return q;
}

/** The places of snapToSharedPlanes: vertex positions numbered by their exact coordinates. */
const snapTable = new ExactPointTable();

/** Copies of both meshes with the vertices on their shared faces moved exactly onto the shared planes; the inputs when none is shared. */
export function snapToSharedPlanes(context: SharedPlaneContext, a: TriMesh, b: TriMesh): { a: TriMesh; b: TriMesh } {
  const groups = pairSharedPlanes(context, a, b);
  if (groups.length === 0) return { a, b };
  let longest = 0;
  // The records pairing made of these meshes (the same triangles) serve where there are any.
  const recordsA = context.planes.get(a)?.records;
  const recordsB = context.planes.get(b)?.records;
  for (const g of groups) {
    for (const t of g.a) longest = Math.max(longest, (recordsA ? recordsA[t] : planeRecord(...cornersOf(a, t)))?.longest ?? 0);
    for (const t of g.b) longest = Math.max(longest, (recordsB ? recordsB[t] : planeRecord(...cornersOf(b, t)))?.longest ?? 0);
  }
  const tol = coarseTolerance(longest);
  const snapped: TriMesh[] = [];
  for (const [mesh, side] of [
    [a, 'a'],
    [b, 'b'],
  ] as const) {
    const diag = mesh.bounds().isEmpty ? 0 : mesh.bounds().size().length();
    const loose = looseTolerance(diag);
    const planesAt = new Map<number, Plane[]>();
    // Whether a vertex lies on a group's faces depends on its position alone:
    // it is found once per place (record meshes repeat each place at every corner).
    const n = mesh.vertexCount();
    const ids = new Int32Array(n);
    const table = snapTable.reset(n);
    let places = 0;
    for (let v = 0; v < n; v++) {
      const p = positionOf(mesh, v);
      let id = table.get(p.x, p.y, p.z);
      if (id < 0) table.add(p.x, p.y, p.z, (id = places++));
      ids[v] = id;
    }
    for (const g of groups) {
      const tris = g[side];
      if (tris.length === 0) continue;
      const triangles = tris.map((t) => prepareOnPlane(cornersOf(mesh, t), loose));
      let tree: BoundingVolumeTree<number> | null = null;
      // Per place: 0 not yet found, 1 on the group's faces, 2 not.
      const found = new Uint8Array(places);
      for (let v = 0; v < n; v++) {
        const known = found[ids[v]];
        if (known === 2) continue;
        if (known === 1) {
          const list = planesAt.get(v);
          if (list) list.push(g.plane);
          else planesAt.set(v, [g.plane]);
          continue;
        }
        const p = positionOf(mesh, v);
        found[ids[v]] = 2;
        if (Math.abs(planeSignedDistance(g.plane, p)) > tol) continue;
        // Few triangles are scanned; many go through a box tree.
        let on = false;
        if (triangles.length <= 16) {
          for (const t of triangles)
            if (onPreparedTriangle(p, t, loose)) {
              on = true;
              break;
            }
        } else {
          tree ??= new BoundingVolumeTree<number>(
            triangles.map((_, i) => i),
            (i) => triangles[i].box,
          );
          on = tree.get(p).some((i) => onPreparedTriangle(p, triangles[i], loose));
        }
        if (!on) continue;
        found[ids[v]] = 1;
        const list = planesAt.get(v);
        if (list) list.push(g.plane);
        else planesAt.set(v, [g.plane]);
      }
    }
    const copy = mesh.clone();
    for (const [v, planes] of planesAt) {
      const q = projectOntoPlanes(positionOf(mesh, v), planes);
      const p = copy.positions ? copy.positions[v] : copy.vertices![v].position;
      p.x = q.x;
      p.y = q.y;
      p.z = q.z;
    }
    copy.invalidateBounds();
    snapped.push(copy);
  }
  context.pairing = { a: snapped[0], b: snapped[1], groups };
  return { a: snapped[0], b: snapped[1] };
}

// ---- resolving ----

interface Entry {
  side: 0 | 1;
  facing: 1 | -1;
  sources: number[];
  loops: Vec2[][];
  sampler: PlaneAttributeSampler;
}

/** Triangles that others of the list cover completely are left out; the ones left out. */
function removeCoveredTriangles(flat: FlatTriangle[]): { kept: FlatTriangle[]; removed: number[] } {
  const areas = new Map<FlatTriangle, number>();
  for (const t of flat) areas.set(t, Math.abs(polygonSignedArea(t.pts)));
  const area = (t: FlatTriangle) => areas.get(t)!;
  let kept = flat.slice().sort((p, q) => area(p) - area(q));
  const removed: number[] = [];
  for (let changed = true; changed; ) {
    changed = false;
    for (let i = 0; i < kept.length; i++) {
      const t = kept[i];
      const at = area(t);
      if (!(at > 0)) continue;
      // Each overlap once: the others that overlap t, and the sum of those overlaps in their order.
      const others: FlatTriangle[] = [];
      let covered = 0;
      for (let k = 0; k < kept.length; k++) {
        if (k === i) continue;
        const overlap = triangleOverlapArea(t.pts as Triangle2, kept[k].pts as Triangle2);
        if (!(overlap > 0)) continue;
        others.push(kept[k]);
        covered += overlap;
      }
      if (covered < 0.999999 * at) continue;
      const c = new Vec2((t.pts[0].x + t.pts[1].x + t.pts[2].x) / 3, (t.pts[0].y + t.pts[1].y + t.pts[2].y) / 3);
      const probes = [c];
      for (let k = 0; k < 3; k++) {
        const p = t.pts[k];
        const q = t.pts[(k + 1) % 3];
        probes.push(new Vec2((p.x + q.x) / 2 + (c.x - (p.x + q.x) / 2) * 0.001, (p.y + q.y) / 2 + (c.y - (p.y + q.y) / 2) * 0.001));
        probes.push(new Vec2(p.x + (c.x - p.x) * 0.001, p.y + (c.y - p.y) * 0.001));
      }
      if (!probes.every((p) => others.some((o) => pointInTriangle2DTolerant(p, o.pts as Triangle2)))) continue;
      removed.push(t.source);
      kept = kept.filter((_, k) => k !== i);
      changed = true;
      break;
    }
  }
  return { kept, removed };
}

/** One shared plane resolved: the tiles of both sides, and the triangles dealt with; null when the plane must be left to the clipping. */
function resolveSharedPlane(
  sides: readonly [ClipSide, ClipSide],
  trianglesOf: readonly [number[], number[]],
  plane: Plane,
): { triangles: Fragment[]; dealt: [Set<number>, Set<number>] } | null {
  const dealt: [Set<number>, Set<number>] = [new Set(), new Set()];
  const allCorners: Vec3[] = [];
  for (let s = 0; s < 2; s++) for (const t of trianglesOf[s]) allCorners.push(...cornersOf(sides[s].mesh, t));
  const origin = vec3Scale(plane.normal, -plane.d);
  const frame: PlaneFrame = planeFrameFor(plane.normal, origin, allCorners);
  const entries: Entry[] = [];
  for (const s of [0, 1] as const) {
    const { mesh, flags } = sides[s];
    const front: number[] = [];
    const back: number[] = [];
    for (const t of trianglesOf[s]) {
      const n = triangleNormal(...cornersOf(mesh, t));
      if (!n || vec3Dot(n, plane.normal) >= 0) front.push(t);
      else back.push(t);
    }
    for (const [facing, list] of [
      [1, front],
      [-1, back],
    ] as const) {
      if (list.length === 0) continue;
      const flat: FlatTriangle[] = list.map((t) => {
        const tri = mesh.triangles[t];
        const corners = [tri.a, tri.b, tri.c].map((v) => cornerOf(mesh, v, flags.materialMap)) as [ClipCorner, ClipCorner, ClipCorner];
        return { pts: corners.map((c) => toPlane2d(frame, c.p)) as [Vec2, Vec2, Vec2], corners, source: t };
      });
      const { kept, removed } = removeCoveredTriangles(flat);
      for (const t of removed) dealt[s].add(t);
      const traced = traceRegions(kept);
      if (!traced) return null;
      for (const t of traced.untaken) dealt[s].add(t);
      for (const region of traced.regions) {
        const total = region.loops.reduce((sum, l) => sum + polygonSignedArea(l), 0);
        const loops = total < 0 ? region.loops.map((l) => l.slice().reverse()) : region.loops;
        const sources = new Set(region.sources);
        entries.push({ side: s, facing, sources: region.sources, loops, sampler: new PlaneAttributeSampler(kept.filter((f) => sources.has(f.source)), frame) });
      }
    }
  }
  if (entries.length === 0) return { triangles: [], dealt };
  const predicates: ArrangementPredicate[] = [];
  entries.forEach((e, i) => {
    const flags = sides[e.side].flags;
    const earlierSame = (f: boolean[]) => entries.some((o, j) => j < i && o.side === e.side && f[j]);
    const inOther = (f: boolean[]) => entries.some((o, j) => o.side !== e.side && f[j]);
    const drops = (f: boolean[]) =>
      entries.some((o, j) => o.side !== e.side && f[j] && ((o.facing === e.facing && flags.dropSameFacing) || (o.facing !== e.facing && flags.dropOppositeFacing)));
    predicates.push((f) => f[i] && !earlierSame(f) && !inOther(f));
    predicates.push((f) => f[i] && !earlierSame(f) && inOther(f) && !drops(f));
  });
  const sets = arrangementBoolean(
    entries.map((e) => e.loops),
    predicates,
  );
  if (!sets) return null;
  const triangles: Fragment[] = [];
  for (let i = 0; i < entries.length; i++) {
    const e = entries[i];
    const side = sides[e.side];
    const other = trianglesOf[1 - e.side];
    const tiles = (loops: Vec2[][]): ClipCorner[][] | null => {
      const t = tileRegion(loops);
      if (!t) return null;
      const out: ClipCorner[][] = [];
      for (const tri of t) {
        const pts = polygonSignedArea(tri) * e.facing < 0 ? [tri[0], tri[2], tri[1]] : tri;
        const corners = pts.map((p) => e.sampler.sample(p));
        if (isDegenerateFragment(corners[0].p, corners[1].p, corners[2].p)) continue;
        out.push(corners);
      }
      return out;
    };
    const rest = tiles(sets[2 * i]);
    if (!rest) return null;
    const wall = tiles(sets[2 * i + 1]);
    if (!wall) return null;
    const produced: Fragment[] = [];
    const excluded = new Set(other);
    for (const corners of rest) clipPolygon(side.solid, { corners, onSurface: false }, side.keepInside, side.flags, excluded, produced);
    for (const c of wall) produced.push([c[0], c[1], c[2]]);
    for (const f of produced) triangles.push(side.flags.flip ? [flipCorner(f[2]), flipCorner(f[1]), flipCorner(f[0])] : f);
    for (const t of e.sources) dealt[e.side].add(t);
  }
  return { triangles, dealt };
}

/** Every shared plane of the step resolved; a plane that fails stays with the ordinary clipping. */
export function resolveSharedPlanes(
  first: ClipSide,
  second: ClipSide,
  context: SharedPlaneContext,
): { triangles: Fragment[]; first: Set<number>; second: Set<number> } {
  const out = { triangles: [] as Fragment[], first: new Set<number>(), second: new Set<number>() };
  const pairing = context.pairing;
  if (!pairing) return out;
  const firstIsA = first.mesh === pairing.a;
  if (!firstIsA && first.mesh !== pairing.b) return out;
  for (const g of pairing.groups) {
    const trianglesOf: [number[], number[]] = firstIsA ? [g.a, g.b] : [g.b, g.a];
    const r = resolveSharedPlane([first, second], trianglesOf, g.plane);
    if (!r) continue;
    for (const f of r.triangles) out.triangles.push(f);
    for (const t of r.dealt[0]) out.first.add(t);
    for (const t of r.dealt[1]) out.second.add(t);
  }
  return out;
}
