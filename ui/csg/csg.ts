// The interface layer's constructive solid geometry: union, subtraction and
// intersection of TriMesh lists. Each operand's faces are cut by the other
// operand's triangles and kept or dropped by a ray-voting inside test; faces
// the two share in one plane are resolved apart, exactly; the result is
// welded, cleaned and simplified without loss. Closing a solid and removing
// its self-intersections live here too, since they use the union.

import { relativeTolerance } from '../geometry/tolerances';
import { box3TouchesPoints } from '../geometry/box';
import { planeSignedDistance, Plane } from '../geometry/plane';
import { triangleNormal, volumeAndArea } from '../geometry/triangle3';
import { Vec2 } from '../geometry/vec2';
import { vec3Cross, vec3Distance, vec3Dot, vec3Length, vec3Sub, type Vec3 } from '../geometry/vec3';
import {
  MaterialTable,
  TriMesh,
  currentMaterialOf,
  hasVertexNormals,
  mergeMaterialTables,
  rawVec3,
  type VertexRecord,
} from '../mesh/trimesh';
import { defaultMaterial } from '../mesh/material';
import { MeshAnalysis } from './analysis';
import {
  ClipSolid,
  clipPolygon,
  cornerOf,
  flipCorner,
  type ClipCorner,
  type ClipFlags,
  type ClipSide,
  type Fragment,
} from './clip';
import { editableFrom, editableIntoMesh, editableToMesh, type EditableMesh } from './editable-mesh';
import { ExactPointTable } from './exact-points';
import { PairTable } from './pair-table';
import type { InsideMode } from './inside-test';
import { MeshRepair } from './repair';
import { resolveSharedPlanes, sharedPlaneRegion, snapToSharedPlanes } from './shared-planes';
import { MeshSimplifier } from './simplify';

export interface CsgOptions {
  /** Coplanar mode: "auto" (the default) and "polygon" resolve shared planes; any other value skips that. */
  ph?: string;
  insideMode?: InsideMode;
}

export type CsgOperation = 'union' | 'subtract' | 'intersect';

function positionOf(mesh: TriMesh, v: number): Vec3 {
  return mesh.positions ? mesh.positions[v] : mesh.vertices![v].position;
}

// ---- patches ----

const positionTable = new ExactPointTable();

/** Exact position ids, so that triangles with their own vertices at one place still find each other. */
function positionIds(mesh: TriMesh): Int32Array {
  const n = mesh.vertexCount();
  const ids = new Int32Array(n);
  const table = positionTable.reset(n);
  let next = 0;
  for (let v = 0; v < n; v++) {
    const p = positionOf(mesh, v);
    let id = table.get(p.x, p.y, p.z);
    if (id < 0) {
      id = next++;
      table.add(p.x, p.y, p.z, id);
    }
    ids[v] = id;
  }
  return ids;
}

function isStrictlyConvex(points: readonly Vec3[], normal: Vec3): boolean {
  const n = points.length;
  for (let i = 0; i < n; i++) {
    const prev = points[(i - 1 + n) % n];
    const cur = points[i];
    const next = points[(i + 1) % n];
    const a = vec3Sub(cur, prev);
    const b = vec3Sub(next, cur);
    if (!(vec3Dot(vec3Cross(a, b), normal) > 1e-7 * vec3Length(a) * vec3Length(b))) return false;
  }
  return true;
}

/** Barycentric weights of p in the triangle's plane. */
function weights(p0: Vec3, p1: Vec3, p2: Vec3, q: Vec3): [number, number, number] {
  const e1 = vec3Sub(p1, p0);
  const e2 = vec3Sub(p2, p0);
  const d = vec3Sub(q, p0);
  const d00 = vec3Dot(e1, e1);
  const d01 = vec3Dot(e1, e2);
  const d11 = vec3Dot(e2, e2);
  const d20 = vec3Dot(d, e1);
  const d21 = vec3Dot(d, e2);
  const den = d00 * d11 - d01 * d01;
  const v = (d11 * d20 - d01 * d21) / den;
  const w = (d00 * d21 - d01 * d20) / den;
  return [1 - v - w, v, w];
}

/** The fourth corner's attributes follow the affine map of the first three. */
function attributesInterpolate(c: readonly ClipCorner[]): boolean {
  if (c[1].m !== c[0].m || c[2].m !== c[0].m || c[3].m !== c[0].m) return false;
  const [u, v, w] = weights(c[0].p, c[1].p, c[2].p, c[3].p);
  const uvs = c.filter((x) => x.uv).length;
  if (uvs === 4) {
    const [a, b, d, q] = [c[0].uv!, c[1].uv!, c[2].uv!, c[3].uv!];
    const px = u * a.x + v * b.x + w * d.x;
    const py = u * a.y + v * b.y + w * d.y;
    const largest = Math.max(...c.map((x) => Math.hypot(x.uv!.x, x.uv!.y)));
    const tol = Math.max(
      relativeTolerance(Math.hypot(b.x - a.x, b.y - a.y) + Math.hypot(d.x - a.x, d.y - a.y)),
      2 ** -22 * largest,
    );
    if (Math.hypot(px - q.x, py - q.y) > tol) return false;
  } else if (uvs !== 0) return false;
  const normals = c.filter((x) => x.n).length;
  if (normals === 4) {
    const [a, b, d, q] = [c[0].n!, c[1].n!, c[2].n!, c[3].n!];
    const px = u * a.x + v * b.x + w * d.x;
    const py = u * a.y + v * b.y + w * d.y;
    const pz = u * a.z + v * b.z + w * d.z;
    if (Math.hypot(px - q.x, py - q.y, pz - q.z) > 2 ** -22) return false;
  } else if (normals !== 0) return false;
  return true;
}

interface Patch {
  triangles: number[];
  corners: ClipCorner[];
}

/** Scratch of clipPatches: the directed edges and their chains of half-edges. */
const edgeTable = new PairTable();
let edgeFirst = new Int32Array(0);
let edgeLast = new Int32Array(0);
let edgeNext = new Int32Array(0);

/** The mesh's triangles (but the excluded ones) as convex patches: single triangles, or two coplanar ones joined into a quad. */
function clipPatches(
  mesh: TriMesh,
  materialMap: readonly number[] | undefined,
  excluded: ReadonlySet<number> | null,
): Patch[] {
  const ids = positionIds(mesh);
  // The triangles running each directed edge between position ids, in
  // triangle order: per edge a chain through `next` from `first`.
  const count = mesh.triangles.length;
  const directed = edgeTable.reset(3 * count);
  if (edgeFirst.length < 3 * count) {
    edgeFirst = new Int32Array(3 * count);
    edgeLast = new Int32Array(3 * count);
    edgeNext = new Int32Array(3 * count);
  }
  const first = edgeFirst;
  const last = edgeLast;
  const next = edgeNext;
  const add = (p: number, q: number, h: number): void => {
    const known = directed.size;
    const k = directed.add(p, q);
    next[h] = -1;
    if (k === known) first[k] = h;
    else next[last[k]] = h;
    last[k] = h;
  };
  for (let i = 0; i < count; i++) {
    const t = mesh.triangles[i];
    const a = ids[t.a];
    const b = ids[t.b];
    const c = ids[t.c];
    add(a, b, 3 * i);
    add(b, c, 3 * i + 1);
    add(c, a, 3 * i + 2);
  }
  const inPatch = new Uint8Array(mesh.triangles.length);
  const patches: Patch[] = [];
  for (let t = 0; t < mesh.triangles.length; t++) {
    if (inPatch[t] || excluded?.has(t)) continue;
    inPatch[t] = 1;
    const tri = mesh.triangles[t];
    const verts = [tri.a, tri.b, tri.c];
    const corners = verts.map((v) => cornerOf(mesh, v, materialMap));
    const patch: Patch = { triangles: [t], corners };
    patches.push(patch);
    const normal = triangleNormal(corners[0].p, corners[1].p, corners[2].p);
    if (!normal) continue;
    const plane = new Plane(normal, -vec3Dot(normal, corners[0].p));
    const cid = verts.map((v) => ids[v]);
    for (let k = 0; k < 3; k++) {
      const p = cid[k];
      const q = cid[(k + 1) % 3];
      // The first triangle running the edge the other way that is still free.
      let partner = -1;
      const back = directed.find(q, p);
      for (let h = back < 0 ? -1 : first[back]; h >= 0; h = next[h]) {
        const o = (h / 3) | 0;
        if (o !== t && !inPatch[o] && !excluded?.has(o)) {
          partner = o;
          break;
        }
      }
      if (partner < 0) continue;
      const ot = mesh.triangles[partner];
      const r =
        ids[ot.a] !== p && ids[ot.a] !== q
          ? ot.a
          : ids[ot.b] !== p && ids[ot.b] !== q
            ? ot.b
            : ids[ot.c] !== p && ids[ot.c] !== q
              ? ot.c
              : -1;
      if (r < 0 || cid.includes(ids[r])) continue;
      const rc = cornerOf(mesh, r, materialMap);
      if (
        Math.abs(planeSignedDistance(plane, rc.p)) >
        relativeTolerance(vec3Distance(rc.p, corners[0].p))
      )
        continue;
      // The quad runs p -> r -> q -> the first triangle's third corner.
      const quad = [corners[k], rc, corners[(k + 1) % 3], corners[(k + 2) % 3]];
      if (
        !isStrictlyConvex(
          quad.map((c) => c.p),
          normal,
        )
      )
        continue;
      if (!attributesInterpolate([corners[0], corners[1], corners[2], rc])) continue;
      inPatch[partner] = 1;
      patch.triangles.push(partner);
      patch.corners = quad;
      break;
    }
  }
  return patches;
}

/** One operand's fragments: patches near the other solid clipped against it, far ones copied or dropped whole. */
export function clipMeshAgainst(
  side: ClipSide,
  dealtWith: ReadonlySet<number> | null,
  out: Fragment[],
): void {
  const { mesh, solid, keepInside, flags } = side;
  const start = out.length;
  for (const patch of clipPatches(mesh, flags.materialMap, dealtWith)) {
    if (
      box3TouchesPoints(
        solid.bounds,
        patch.corners.map((c) => c.p),
      )
    ) {
      clipPolygon(
        solid,
        { corners: patch.corners, onSurface: false },
        keepInside,
        flags,
        null,
        out,
      );
    } else if (!keepInside) {
      for (const t of patch.triangles) {
        const tri = mesh.triangles[t];
        out.push([
          cornerOf(mesh, tri.a, flags.materialMap),
          cornerOf(mesh, tri.b, flags.materialMap),
          cornerOf(mesh, tri.c, flags.materialMap),
        ]);
      }
    }
  }
  if (flags.flip) for (let i = start; i < out.length; i++) out[i] = flipFragment(out[i]);
}

export function flipFragment(f: Fragment): Fragment {
  return [flipCorner(f[2]), flipCorner(f[1]), flipCorner(f[0])];
}

/** A vertex-record mesh of the fragments, each with vertices of its own. */
export function fragmentsToMesh(
  materials: MaterialTable,
  fragments: readonly Fragment[],
  keepNormals: boolean,
): TriMesh {
  const m = new TriMesh();
  m.materials = materials;
  const vs = m.vertices!;
  for (const f of fragments) {
    let fill: Vec3 | undefined;
    if (keepNormals && f.some((c) => !c.n))
      fill = triangleNormal(f[0].p, f[1].p, f[2].p) ?? f.find((c) => c.n)?.n ?? rawVec3(0, 0, 1);
    const base = vs.length;
    for (const c of f) {
      const r: VertexRecord = { position: c.p, material: c.m };
      const n = c.n ?? fill;
      if (n) r.normal = n;
      if (c.uv) r.uv = c.uv;
      vs.push(r);
    }
    m.triangles.push({ a: base, b: base + 1, c: base + 2 });
  }
  return m;
}

// ---- one step ----

function asRecords(mesh: TriMesh): TriMesh {
  return mesh.isSingleMaterial() ? mesh.clone().toVertexRecords() : mesh;
}

/** One boolean step of two meshes. */
export function csgStep(
  op: CsgOperation,
  a: TriMesh,
  b: TriMesh,
  options: CsgOptions = {},
): TriMesh {
  const bothSingle = a.isSingleMaterial() && b.isSingleMaterial();
  const firstMaterial = currentMaterialOf(a) ?? defaultMaterial();
  let A = asRecords(a);
  let B = asRecords(b);
  const context = sharedPlaneRegion(A, B, options);
  if (context) ({ a: A, b: B } = snapToSharedPlanes(context, A, B));
  const merged = mergeMaterialTables(A, B);
  const keepNormals = hasVertexNormals(A) || hasVertexNormals(B);
  const mode = options.insideMode ?? 'parity';
  const solidA = new ClipSolid(A, mode);
  const solidB = new ClipSolid(B, mode);
  const mapA = merged.mapA;
  const mapB = merged.mapB;
  const side = (
    mesh: TriMesh,
    solid: ClipSolid,
    keepInside: boolean,
    flags: ClipFlags,
  ): ClipSide => ({ mesh, solid, keepInside, flags });
  let first: ClipSide;
  let second: ClipSide;
  if (op === 'union') {
    first = side(B, solidA, false, { materialMap: mapB, dropOppositeFacing: true });
    second = side(A, solidB, false, { dropSameFacing: true, dropOppositeFacing: true });
  } else if (op === 'subtract') {
    first = side(A, solidB, false, {
      materialMap: mapA,
      dropSameFacing: true,
      dropOppositeFacing: true,
    });
    second = side(B, solidA, true, { materialMap: mapB, flip: true, dropSameFacing: true });
  } else {
    first = side(B, solidA, true, { materialMap: mapB, dropOppositeFacing: true });
    second = side(A, solidB, true, { dropSameFacing: true, dropOppositeFacing: true });
  }
  const fragments: Fragment[] = [];
  let dealtFirst: Set<number> | null = null;
  let dealtSecond: Set<number> | null = null;
  if (context) {
    const shared = resolveSharedPlanes(first, second, context);
    for (const f of shared.triangles) fragments.push(f);
    dealtFirst = shared.first;
    dealtSecond = shared.second;
  }
  clipMeshAgainst(first, dealtFirst, fragments);
  clipMeshAgainst(second, dealtSecond, fragments);
  const out = fragmentsToMesh(merged.materials, fragments, keepNormals);
  if (bothSingle) out.toSingleMaterial(firstMaterial);
  return out;
}

export function csgUnion(a: TriMesh, b: TriMesh, options: CsgOptions = {}): TriMesh {
  return csgStep('union', a, b, options);
}
export function csgSubtract(a: TriMesh, b: TriMesh, options: CsgOptions = {}): TriMesh {
  return csgStep('subtract', a, b, options);
}
export function csgIntersect(a: TriMesh, b: TriMesh, options: CsgOptions = {}): TriMesh {
  return csgStep('intersect', a, b, options);
}

// ---- folds ----

function simplifiedMinimal(mesh: TriMesh): TriMesh {
  const e = editableFrom(mesh);
  new MeshSimplifier(e).simplify({ mode: 'minimal' });
  return editableIntoMesh(e);
}

/** The final clean-up of a fold: weld, degenerate and duplicate triangles out, lossless simplification. */
function cleanUp(mesh: TriMesh): TriMesh {
  if (mesh.triangles.length === 0) return mesh.clone();
  const e = editableFrom(mesh);
  const r = new MeshRepair(e);
  r.removeDegenerate();
  r.removeDuplicates();
  new MeshSimplifier(e).simplify({ mode: 'minimal' });
  return editableIntoMesh(e);
}

function foldCsg(
  op: CsgOperation,
  meshes: readonly (TriMesh | null | undefined)[] | null | undefined,
  options: CsgOptions,
): TriMesh | null {
  if (!meshes || meshes.length === 0) return null;
  let result = meshes[0] ?? new TriMesh(true);
  for (let i = 1; i < meshes.length; i++) {
    const m = meshes[i] ?? new TriMesh(true);
    const s = result.triangles.length + m.triangles.length;
    result = csgStep(op, result, m, options);
    // The last step's result gets the same simplification in the clean-up below.
    if (i + 1 < meshes.length && result.triangles.length > 200 && result.triangles.length > 1.1 * s)
      result = simplifiedMinimal(result);
  }
  return cleanUp(result);
}

export function csgUnionAll(
  meshes: readonly (TriMesh | null | undefined)[] | null | undefined,
  options: CsgOptions = {},
): TriMesh | null {
  return foldCsg('union', meshes, options);
}
export function csgSubtractAll(
  meshes: readonly (TriMesh | null | undefined)[] | null | undefined,
  options: CsgOptions = {},
): TriMesh | null {
  return foldCsg('subtract', meshes, options);
}
export function csgIntersectAll(
  meshes: readonly (TriMesh | null | undefined)[] | null | undefined,
  options: CsgOptions = {},
): TriMesh | null {
  return foldCsg('intersect', meshes, options);
}

/**
 * The script engine's boolean dispatcher. A name other than the three is
 * refused with the native engine's text, so that every back end answers an
 * unsupported operation alike.
 */
export function runMeshOp(
  name: string,
  meshes: readonly (TriMesh | null | undefined)[],
  options: CsgOptions = {},
): TriMesh | null {
  if (name === 'union') return csgUnionAll(meshes, options);
  if (name === 'subtract') return csgSubtractAll(meshes, options);
  if (name === 'intersect') return csgIntersectAll(meshes, options);
  throw new Error(`unknown mesh operation '${name}'`);
}

// ---- closing and untangling ----

export function isWatertightMesh(mesh: TriMesh | null | undefined): boolean {
  return !!mesh && mesh.triangles.length > 0 && new MeshAnalysis(editableFrom(mesh)).isWatertight();
}

function liveVolume(e: EditableMesh): number {
  return volumeAndArea(e.liveTriangles()).volume;
}

/** A closed version of the mesh, or null. */
export function makeWatertight(mesh: TriMesh | null | undefined): TriMesh | null {
  if (!mesh || mesh.triangles.length === 0) return null;
  const e = editableFrom(mesh);
  const repair = new MeshRepair(e);
  repair.fillHoles();
  if (new MeshAnalysis(e).isWatertight()) return editableToMesh(e);
  // Whether the input was closed already only matters now, and its search for crossings is costly.
  if (isWatertightMesh(mesh)) return mesh;
  let remembered: TriMesh | null = null;
  let rememberedVolume = 0;
  {
    const a = new MeshAnalysis(e);
    const { open, coverage, tolerance } = a.seamCoverage();
    if (a.uncoveredBoundary(open, coverage, tolerance).length === 0) {
      remembered = editableToMesh(e);
      rememberedVolume = liveVolume(e);
    }
  }
  let work = e;
  {
    const r = new MeshRepair(work);
    r.removeDuplicates();
    r.fillHoles();
    new MeshSimplifier(work).simplify({ mode: 'minimal' });
    r.removeDuplicates();
    r.fillHoles();
  }
  if (
    remembered &&
    Math.abs(Math.abs(liveVolume(work)) - Math.abs(rememberedVolume)) >
      Math.max(0.02 * Math.abs(rememberedVolume), 1e-9)
  )
    work = editableFrom(remembered);
  const closed = editableToMesh(work);
  if (new MeshAnalysis(editableFrom(closed)).isWatertight()) return closed;
  const untangled = resolveSelfIntersections(closed);
  return untangled !== closed && isWatertightMesh(untangled) ? untangled : null;
}

/** Whether a candidate untangling is an improvement: closed, consistent and with fewer crossings. */
function betterThan(e: EditableMesh, pairs: number): boolean {
  const a = new MeshAnalysis(e);
  const { open, coverage, tolerance } = a.seamCoverage();
  if (a.uncoveredBoundary(open, coverage, tolerance).length > 0) return false;
  if (a.disagreeingEdges().length > 0) return false;
  for (const s of a.shellsWithNesting(open, coverage))
    if (s.thin || s.volume > 0 !== (s.depth % 2 === 0)) return false;
  return a.selfIntersectingPairs().length < pairs;
}

function oriented(mesh: TriMesh): TriMesh {
  const e = editableFrom(mesh);
  const r = new MeshRepair(e);
  r.propagateWinding();
  r.orientShellsOutward();
  return editableToMesh(e);
}

/** Closes a union and returns it when it improves on the crossings; null otherwise. */
function closedIfBetter(union: TriMesh | null, pairs: number): TriMesh | null {
  if (!union || union.triangles.length === 0) return null;
  const e = editableFrom(union);
  new MeshRepair(e).fillHoles();
  if (e.liveTriangleCount() === 0) return null;
  return betterThan(e, pairs) ? editableToMesh(e) : null;
}

/** The mesh without self-intersections (the union of its parts, or of itself by winding), or the mesh itself. */
export function resolveSelfIntersections(mesh: TriMesh): TriMesh {
  if (mesh.triangles.length === 0) return mesh;
  const e = editableFrom(mesh);
  const a = new MeshAnalysis(e);
  const pairs = a.selfIntersectingPairs().length;
  if (pairs === 0) return mesh;
  const comps = a.connectedComponents();
  if (comps.length >= 2) {
    const parts = comps.map((c) => oriented(componentMesh(e, c)));
    const better = closedIfBetter(csgUnionAll(parts), pairs);
    if (better) return better;
  }
  const whole = oriented(mesh);
  const better = closedIfBetter(
    csgUnionAll([whole, whole.clone()], { insideMode: 'winding' }),
    pairs,
  );
  return better ?? mesh;
}

/** The triangles of one part as a mesh of the same mode. */
function componentMesh(e: EditableMesh, triangles: readonly number[]): TriMesh {
  const out = new TriMesh(e.singleMaterial);
  out.materials = e.materials.clone();
  out.currentMaterial = e.currentMaterial;
  const remap = new Map<number, number>();
  const take = (v: number): number => {
    let i = remap.get(v);
    if (i !== undefined) return i;
    if (e.positions) {
      const p = e.positions[v];
      out.positions!.push(rawVec3(p.x, p.y, p.z));
      i = out.positions!.length - 1;
    } else {
      const r = e.vertices![v];
      const copy: VertexRecord = {
        position: rawVec3(r.position.x, r.position.y, r.position.z),
        material: r.material,
      };
      if (r.normal) copy.normal = r.normal.clone();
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
