// The interface layer's triangle mesh. Two storage modes: a lean
// single-material mode (positions and one material, for large generated
// solids) and a vertex-record mode in which every vertex carries its own
// material index, optional normal and optional texture coordinates.

import { Box3 } from '../geometry/box';
import { Color } from '../geometry/color';
import {
  Matrix4,
  matrix4TransformPoint,
  matrix4TransformVector,
  matrix4Transpose,
} from '../geometry/matrix';
import { Triangle3, triangleNormal } from '../geometry/triangle3';
import { Vec2 } from '../geometry/vec2';
import { Vec3, vec3Dot, vec3Normalize, vec3Sub, type Vec3Like } from '../geometry/vec3';
import { Material, createMaterial, defaultMaterial } from './material';

/** Vertex indices of a triangle; its face normal (b - a) x (c - a) points outward. */
export interface TriangleIndices {
  a: number;
  b: number;
  c: number;
}

export interface VertexRecord {
  position: Vec3;
  /** Index into the mesh's material table. */
  material: number;
  normal?: Vec3;
  uv?: Vec2;
}

/** A vector with exactly these coordinates (the Vec3 constructor turns NaN and -0 into 0). */
export function rawVec3(x: number, y: number, z: number): Vec3 {
  const v = new Vec3();
  v.x = x;
  v.y = y;
  v.z = z;
  return v;
}
function copyVec3(p: Vec3Like): Vec3 {
  return rawVec3(p.x, p.y, p.z);
}
function copyVec2(p: Readonly<Vec2>): Vec2 {
  return new Vec2(p.x, p.y);
}
function copyRecord(v: VertexRecord): VertexRecord {
  const r: VertexRecord = { position: copyVec3(v.position), material: v.material };
  if (v.normal) r.normal = copyVec3(v.normal);
  if (v.uv) r.uv = copyVec2(v.uv);
  return r;
}

// ---- material table ----

export class MaterialTable {
  materials: Material[];
  constructor(materials: Material[] = []) {
    this.materials = materials;
  }
  clone(): MaterialTable {
    return new MaterialTable(this.materials.map((m) => m.clone()));
  }
  /** Texture ids of the entries that have one, in table order (duplicates kept). */
  textureIds(): string[] {
    const ids: string[] = [];
    for (const m of this.materials) if (m.texture) ids.push(m.texture);
    return ids;
  }
  hasTexture(): boolean {
    return this.materials.some((m) => !!m.texture);
  }
  /** The index of an equal entry, or of a copy appended now. */
  intern(material: Material): number {
    const i = this.materials.findIndex((m) => m.equals(material));
    if (i >= 0) return i;
    this.materials.push(material.clone());
    return this.materials.length - 1;
  }
}

export function createMaterialTable(list: readonly Material[] = []): MaterialTable {
  return new MaterialTable(list.map((m) => m.clone()));
}
export function internMaterial(table: MaterialTable, material: Material): number {
  return table.intern(material);
}
export function internColor(table: MaterialTable, color: Color): number {
  return table.intern(createMaterial(color));
}

// ---- the mesh ----

export class TriMesh {
  triangles: TriangleIndices[] = [];
  /** Present only in single-material mode. */
  positions?: Vec3[];
  /** Present only in vertex-record mode. */
  vertices?: VertexRecord[];
  materials: MaterialTable;
  currentMaterial?: number;
  private cachedBounds: Box3 | null = null;

  constructor(singleMaterial = false) {
    if (singleMaterial) {
      this.positions = [];
      this.materials = new MaterialTable([defaultMaterial()]);
      this.currentMaterial = 0;
    } else {
      this.vertices = [];
      this.materials = new MaterialTable();
    }
  }

  isSingleMaterial(): boolean {
    return this.positions !== undefined;
  }
  isEmpty(): boolean {
    return (
      this.triangles.length === 0 && (this.positions === undefined || this.positions.length === 0)
    );
  }
  vertexCount(): number {
    return this.positions ? this.positions.length : this.vertices!.length;
  }
  /** Code that edits the lists directly calls this. */
  invalidateBounds(): void {
    this.cachedBounds = null;
  }

  addVertex(position: Vec3Like, material?: number, normal?: Vec3Like): number {
    this.cachedBounds = null;
    if (this.positions) {
      this.positions.push(copyVec3(position));
      return this.positions.length - 1;
    }
    const m = material ?? this.currentMaterial ?? this.materials.intern(defaultMaterial());
    const r: VertexRecord = { position: copyVec3(position), material: m };
    if (normal) r.normal = copyVec3(normal);
    this.vertices!.push(r);
    return this.vertices!.length - 1;
  }
  addTriangle(a: number, b: number, c: number): void {
    this.cachedBounds = null;
    this.triangles.push({ a, b, c });
  }
  textureIds(): string[] {
    return this.materials.textureIds();
  }

  clone(matrix?: Matrix4): TriMesh {
    if (matrix) return this.transformed(matrix);
    const m = this.emptyOfSameMode();
    m.triangles = this.triangles.map((t) => ({ a: t.a, b: t.b, c: t.c }));
    if (this.positions) m.positions = this.positions.map(copyVec3);
    else m.vertices = this.vertices!.map(copyRecord);
    m.materials = this.materials.clone();
    m.currentMaterial = this.currentMaterial;
    m.cachedBounds = this.cachedBounds ? this.cachedBounds.clone() : null;
    return m;
  }

  /** A transformed copy; a mirroring matrix reverses every triangle so faces stay outward. */
  transformed(matrix: Matrix4): TriMesh {
    const m = this.emptyOfSameMode();
    const flip = matrix.isMirroring();
    m.triangles = this.triangles.map((t) =>
      flip ? { a: t.a, b: t.c, c: t.b } : { a: t.a, b: t.b, c: t.c },
    );
    if (this.positions) {
      m.positions = this.positions.map((p) => matrix4TransformPoint(matrix, p));
    } else {
      const inverse = matrix.inverse();
      const normalMatrix = Number.isFinite(inverse.rows[0][0]) ? matrix4Transpose(inverse) : matrix;
      m.vertices = this.vertices!.map((v) => {
        const r: VertexRecord = {
          position: matrix4TransformPoint(matrix, v.position),
          material: v.material,
        };
        if (v.normal) r.normal = vec3Normalize(matrix4TransformVector(normalMatrix, v.normal));
        if (v.uv) r.uv = copyVec2(v.uv);
        return r;
      });
    }
    m.materials = this.materials.clone();
    m.currentMaterial = this.currentMaterial;
    return m;
  }

  /** The box of all positions, used or not; cached until the next change. */
  bounds(): Box3 {
    if (!this.cachedBounds) {
      const b = new Box3();
      if (this.positions) for (const p of this.positions) b.addPoint(p);
      else for (const v of this.vertices!) b.addPoint(v.position);
      this.cachedBounds = b;
    }
    return this.cachedBounds;
  }

  /** In place: positions become records with the current material. */
  toVertexRecords(): this {
    if (!this.positions) return this;
    const m = this.currentMaterial ?? 0;
    this.vertices = this.positions.map((p) => ({ position: p, material: m }));
    this.positions = undefined;
    this.cachedBounds = null;
    return this;
  }

  /** In place: one material (given, else that of the first vertex, else the default) for the whole mesh. */
  toSingleMaterial(material?: Material): this {
    if (!this.vertices) return this;
    const first =
      this.vertices.length > 0 ? this.materials.materials[this.vertices[0].material] : undefined;
    const chosen = material ?? first ?? defaultMaterial();
    this.positions = this.vertices.map((v) => copyVec3(v.position));
    this.vertices = undefined;
    this.materials = new MaterialTable([chosen.clone()]);
    this.currentMaterial = 0;
    this.cachedBounds = null;
    return this;
  }

  private emptyOfSameMode(): TriMesh {
    const m = new TriMesh(this.positions !== undefined);
    return m;
  }
}

// ---- functions on a mesh ----

export function setMeshMaterial(mesh: TriMesh, material: Material): void {
  if (mesh.positions) {
    mesh.materials = new MaterialTable([material.clone()]);
    mesh.currentMaterial = 0;
  } else {
    mesh.currentMaterial = mesh.materials.intern(material);
  }
}
export function currentMaterialOf(mesh: TriMesh): Material | undefined {
  return mesh.currentMaterial === undefined
    ? undefined
    : mesh.materials.materials[mesh.currentMaterial];
}
export function setVertexUv(mesh: TriMesh, index: number, uv?: Vec2 | null): void {
  const v = mesh.vertices?.[index];
  if (!v) return;
  if (uv) v.uv = copyVec2(uv);
  else delete v.uv;
  mesh.invalidateBounds();
}
export function vertexPosition(mesh: TriMesh, index: number): Vec3 {
  return mesh.positions ? mesh.positions[index] : mesh.vertices![index].position;
}
export function triangleOf(mesh: TriMesh, t: TriangleIndices): Triangle3 {
  return new Triangle3(
    vertexPosition(mesh, t.a),
    vertexPosition(mesh, t.b),
    vertexPosition(mesh, t.c),
  );
}
export function hasVertexNormals(mesh: TriMesh): boolean {
  return mesh.vertices !== undefined && mesh.vertices.every((v) => v.normal !== undefined);
}

/** The material of a triangle: that of b and c when they agree and differ from a, else that of a. */
export function triangleMaterial(mesh: TriMesh, t: TriangleIndices): number {
  const v = mesh.vertices;
  if (!v) return mesh.currentMaterial ?? 0;
  const ma = v[t.a].material;
  const mb = v[t.b].material;
  return mb === v[t.c].material && mb !== ma ? mb : ma;
}

export function usedMaterials(mesh: TriMesh): Set<number> {
  if (mesh.positions) return new Set([mesh.currentMaterial ?? 0]);
  const used = new Set<number>();
  for (const t of mesh.triangles) used.add(triangleMaterial(mesh, t));
  return used;
}

/** The one distinct material in use whose id is not "none"; the default material when there are none or several. */
export function uniqueMaterial(mesh: TriMesh): Material {
  const distinct: Material[] = [];
  for (const i of usedMaterials(mesh)) {
    const m = mesh.materials.materials[i];
    if (!m || m.id === 'none') continue;
    if (!distinct.some((d) => d.equals(m))) distinct.push(m);
  }
  return distinct.length === 1 ? distinct[0].clone() : defaultMaterial();
}

/** Appends the source (transformed by the matrix when one is given); converts the target only when it must. */
export function appendMesh(target: TriMesh, source?: TriMesh | null, matrix?: Matrix4): TriMesh {
  if (!source) return target;
  target.invalidateBounds();
  let src = matrix ? source.transformed(matrix) : source;
  if (target.positions && src.positions) {
    if (target.positions.length === 0)
      setMeshMaterial(target, currentMaterialOf(src) ?? defaultMaterial());
    const tm = currentMaterialOf(target);
    const sm = currentMaterialOf(src);
    if (tm && sm && tm.equals(sm)) {
      const base = target.positions.length;
      if (base === 0 && target.triangles.length === 0 && src !== source) {
        // A transformed copy made here for an empty target: it takes the copy's lists.
        target.positions = src.positions;
        target.triangles = src.triangles;
        return target;
      }
      for (const p of src.positions) target.positions.push(copyVec3(p));
      for (const t of src.triangles)
        target.triangles.push({ a: t.a + base, b: t.b + base, c: t.c + base });
      return target;
    }
  }
  target.toVertexRecords();
  if (src.positions) src = (src === source ? src.clone() : src).toVertexRecords();
  const map = src.materials.materials.map((m) => target.materials.intern(m));
  const vertices = target.vertices!;
  const base = vertices.length;
  for (const v of src.vertices!) {
    const mapped = map[v.material];
    const index = target.addVertex(v.position, mapped, v.normal);
    if (v.uv) vertices[index].uv = copyVec2(v.uv);
  }
  for (const t of src.triangles)
    target.triangles.push({ a: t.a + base, b: t.b + base, c: t.c + base });
  target.invalidateBounds();
  return target;
}

export function mergeMeshes(list: readonly (TriMesh | null | undefined)[]): TriMesh {
  const out = new TriMesh();
  for (const m of list) if (m && !m.isEmpty()) appendMesh(out, m);
  return out;
}

/** Three new vertices; with a normal, the winding is turned to face it. */
export function addFacingTriangle(
  mesh: TriMesh,
  p0: Vec3Like,
  p1: Vec3Like,
  p2: Vec3Like,
  material: Material,
  normal?: Vec3Like,
): void {
  let q1 = p1;
  let q2 = p2;
  if (normal) {
    const n = triangleNormal(p0, p1, p2);
    if (n && vec3Dot(n, normal) < 0) {
      q1 = p2;
      q2 = p1;
    }
  }
  const m = mesh.positions ? undefined : mesh.materials.intern(material);
  const a = mesh.addVertex(p0, m, normal);
  const b = mesh.addVertex(q1, m, normal);
  const c = mesh.addVertex(q2, m, normal);
  mesh.addTriangle(a, b, c);
}

export function addSmoothTriangle(
  mesh: TriMesh,
  p0: Vec3Like,
  normal0: Vec3Like,
  p1: Vec3Like,
  normal1: Vec3Like,
  p2: Vec3Like,
  normal2: Vec3Like,
): void {
  const a = mesh.addVertex(p0, undefined, normal0);
  const b = mesh.addVertex(p1, undefined, normal1);
  const c = mesh.addVertex(p2, undefined, normal2);
  mesh.addTriangle(a, b, c);
}

/** The u axis, v axis and scale of texture coordinates across a face. */
export interface UvFrame {
  u: Vec3Like;
  v: Vec3Like;
  scale: number;
}

/**
 * Texture coordinates of a quad's corners. A repeating material takes them from
 * the absolute positions (0.001 per millimetre: metres), so neighbouring quads in
 * one plane continue the texture; any other material spans 0..1 over the quad.
 */
export function quadUvs(
  p0: Vec3Like,
  p1: Vec3Like,
  p2: Vec3Like,
  p3: Vec3Like,
  material: Material,
  uvFrame?: UvFrame,
): Vec2[] {
  if (!material.repeat) return [new Vec2(0, 0), new Vec2(0, 1), new Vec2(1, 1), new Vec2(1, 0)];
  const u = uvFrame ? uvFrame.u : vec3Normalize(vec3Sub(p3, p0));
  let v: Vec3Like;
  if (uvFrame) v = uvFrame.v;
  else {
    const e = vec3Sub(p1, p0);
    const along = vec3Dot(e, u);
    v = vec3Normalize(rawVec3(e.x - u.x * along, e.y - u.y * along, e.z - u.z * along));
  }
  const s = uvFrame ? uvFrame.scale : 0.001;
  return [p0, p1, p2, p3].map((p) => new Vec2(s * vec3Dot(p, u), s * vec3Dot(p, v)));
}

/** Four new vertices and triangles (p0, p1, p2), (p0, p2, p3). */
export function addQuad(
  mesh: TriMesh,
  p0: Vec3Like,
  p1: Vec3Like,
  p2: Vec3Like,
  p3: Vec3Like,
  material: Material,
  normal?: Vec3Like,
  uvFrame?: UvFrame,
): void {
  const n = normal ?? triangleNormal(p0, p1, p2) ?? undefined;
  const m = mesh.positions ? undefined : mesh.materials.intern(material);
  const first = mesh.addVertex(p0, m, n);
  mesh.addVertex(p1, m, n);
  mesh.addVertex(p2, m, n);
  mesh.addVertex(p3, m, n);
  if (mesh.vertices && material.texture) {
    const uvs = quadUvs(p0, p1, p2, p3, material, uvFrame);
    for (let k = 0; k < 4; k++) mesh.vertices[first + k].uv = uvs[k];
  }
  mesh.addTriangle(first, first + 1, first + 2);
  mesh.addTriangle(first, first + 2, first + 3);
}

export function addColorQuad(
  mesh: TriMesh,
  p0: Vec3Like,
  p1: Vec3Like,
  p2: Vec3Like,
  p3: Vec3Like,
  color: Color,
): void {
  setMeshMaterial(mesh, createMaterial(color));
  addQuad(mesh, p0, p1, p2, p3, currentMaterialOf(mesh)!);
}

export function addMaterialQuad(
  mesh: TriMesh,
  p0: Vec3Like,
  p1: Vec3Like,
  p2: Vec3Like,
  p3: Vec3Like,
  material: Material,
): void {
  if (mesh.positions) {
    addColorQuad(mesh, p0, p1, p2, p3, material.color);
    return;
  }
  setMeshMaterial(mesh, material);
  const m = mesh.currentMaterial;
  const first = mesh.addVertex(p0, m);
  mesh.addVertex(p1, m);
  mesh.addVertex(p2, m);
  mesh.addVertex(p3, m);
  const uvs = quadUvs(p0, p1, p2, p3, material);
  for (let k = 0; k < 4; k++) mesh.vertices![first + k].uv = uvs[k];
  mesh.addTriangle(first, first + 1, first + 2);
  mesh.addTriangle(first, first + 2, first + 3);
}

export const PREVIEW_COLOR: Readonly<Color> = Object.freeze(new Color(0.55, 0.68, 0.85, 1));

/** The look of a solid that is still being computed. */
export function applyPreviewLook(mesh: TriMesh): void {
  for (const m of mesh.materials.materials) {
    m.color = PREVIEW_COLOR.clone();
    delete m.texture;
    m.emission = 0;
  }
}

/** One mesh per material, in the order of each material's first triangle. */
export function splitByMaterial(mesh: TriMesh): TriMesh[] {
  if (mesh.isEmpty()) return [];
  if (mesh.positions) return [mesh.clone()];
  const groups = new Map<number, TriangleIndices[]>();
  for (const t of mesh.triangles) {
    const k = triangleMaterial(mesh, t);
    let g = groups.get(k);
    if (!g) groups.set(k, (g = []));
    g.push(t);
  }
  const parts: TriMesh[] = [];
  const source = mesh.vertices!;
  for (const [k, tris] of groups) {
    const part = new TriMesh();
    const mat = mesh.materials.materials[k] ?? defaultMaterial();
    part.materials = new MaterialTable([mat.clone()]);
    part.currentMaterial = 0;
    const remap = new Map<number, number>();
    const take = (i: number): number => {
      let j = remap.get(i);
      if (j === undefined) {
        const r = copyRecord(source[i]);
        r.material = 0;
        part.vertices!.push(r);
        j = part.vertices!.length - 1;
        remap.set(i, j);
      }
      return j;
    };
    for (const t of tris) part.triangles.push({ a: take(t.a), b: take(t.b), c: take(t.c) });
    parts.push(part);
  }
  return parts;
}

export interface MergedMaterialTables {
  materials: MaterialTable;
  mapA: number[];
  mapB: number[];
}

/** One table for a boolean of two meshes; a "none" material takes the other side's unique material. */
export function mergeMaterialTables(meshA: TriMesh, meshB: TriMesh): MergedMaterialTables {
  const uniqueA = uniqueMaterial(meshA);
  const uniqueB = uniqueMaterial(meshB);
  const listA = meshA.materials.materials.map((m) => (m.id === 'none' ? uniqueB : m));
  const listB = meshB.materials.materials.map((m) => (m.id === 'none' ? uniqueA : m));
  const mapA = listA.map((_, i) => i);
  const mapB: number[] = [];
  for (const m of listB) {
    let i = listA.findIndex((a) => a.equals(m));
    if (i < 0) {
      listA.push(m);
      i = listA.length - 1;
    }
    mapB.push(i);
  }
  return { materials: createMaterialTable(listA), mapA, mapB };
}

/** A record at the given position between two records. */
export function lerpVertex(
  first: VertexRecord,
  second: VertexRecord,
  t: number,
  position: Vec3Like,
): VertexRecord {
  const r: VertexRecord = { position: copyVec3(position), material: first.material };
  const n0 = first.normal;
  const n1 = second.normal;
  if (n0 && n1)
    r.normal = vec3Normalize(
      rawVec3(n0.x + (n1.x - n0.x) * t, n0.y + (n1.y - n0.y) * t, n0.z + (n1.z - n0.z) * t),
    );
  else if (n0 || n1) r.normal = copyVec3((n0 ?? n1)!);
  const u0 = first.uv;
  const u1 = second.uv;
  if (u0 && u1) r.uv = new Vec2(u0.x + (u1.x - u0.x) * t, u0.y + (u1.y - u0.y) * t);
  else if (u0 || u1) r.uv = copyVec2((u0 ?? u1)!);
  return r;
}

export interface VertexSnapshot {
  index: number;
  position: Vec3;
  normal?: Vec3;
  uv?: Vec2;
  material?: number;
}
export type TriangleSnapshot = [VertexSnapshot, VertexSnapshot, VertexSnapshot];

/** The inputs of the boolean kernel's clipping for one vertex. */
export function vertexSnapshot(
  mesh: TriMesh,
  index: number,
  materialMap?: readonly number[],
): VertexSnapshot {
  if (mesh.positions) return { index, position: copyVec3(mesh.positions[index]) };
  const v = mesh.vertices![index];
  const s: VertexSnapshot = { index, position: copyVec3(v.position) };
  if (v.normal) s.normal = copyVec3(v.normal);
  if (v.uv) s.uv = copyVec2(v.uv);
  s.material = materialMap ? (materialMap[v.material] ?? v.material) : v.material;
  return s;
}
export function triangleSnapshot(
  mesh: TriMesh,
  t: TriangleIndices,
  materialMap?: readonly number[],
): TriangleSnapshot {
  return [
    vertexSnapshot(mesh, t.a, materialMap),
    vertexSnapshot(mesh, t.b, materialMap),
    vertexSnapshot(mesh, t.c, materialMap),
  ];
}

/**
 * Drops triangles that name missing vertices and points material indices
 * beyond the table at the default material: meshes read from plans, messages
 * or buffers are used as they are, and must not read outside their lists.
 */
export function sanitizeMeshIndices(mesh: TriMesh): TriMesh {
  const n = mesh.vertexCount();
  const ok = (i: number) => Number.isInteger(i) && i >= 0 && i < n;
  if (!mesh.triangles.every((t) => ok(t.a) && ok(t.b) && ok(t.c))) {
    mesh.triangles = mesh.triangles.filter((t) => ok(t.a) && ok(t.b) && ok(t.c));
  }
  if (mesh.vertices) {
    const count = mesh.materials.materials.length;
    let fallback = -1;
    for (const v of mesh.vertices) {
      if (Number.isInteger(v.material) && v.material >= 0 && v.material < count) continue;
      if (fallback < 0) fallback = mesh.materials.intern(defaultMaterial());
      v.material = fallback;
    }
  }
  if (
    mesh.currentMaterial !== undefined &&
    !(mesh.currentMaterial < mesh.materials.materials.length)
  ) {
    mesh.currentMaterial = mesh.materials.materials.length > 0 ? 0 : undefined;
  }
  mesh.invalidateBounds();
  return mesh;
}
