// Conversions between triangle meshes and render meshes, and the render
// meshes of boxes, cylinders and tubes.

import { Color } from '../geometry/color';
import { Matrix4, matrix4Identity, matrix4Multiply, matrix4Translation } from '../geometry/matrix';
import { Vec2 } from '../geometry/vec2';
import { Vec3, vec3Cross, vec3Dot, vec3Normalize, type Vec3Like } from '../geometry/vec3';
import {
  Material,
  ShaderProgram,
  createMaterial,
  scaledUv,
  type ProgramParam,
  type ProgramValues,
} from '../mesh/material';
import { MaterialTable, TriMesh, vertexPosition, type TriangleIndices, type VertexRecord } from '../mesh/trimesh';
import { buildBox, buildCylinder } from '../structures/solids';
import {
  RenderMesh,
  addColoredQuad,
  normalMatrixOf,
  setVertexColor,
  setVertexSurface,
  setVertexTexture,
  vertexColor,
  type ProgramParamValue,
} from './render-mesh';
import { RenderGroup } from './scene-object';

function isMirroring(m: Matrix4): boolean {
  return m.isMirroring();
}

function paramsOf(program: ShaderProgram | undefined): Map<string, ProgramParamValue> | null {
  if (!program || program.values.size === 0) return null;
  const out = new Map<string, ProgramParamValue>();
  for (const [k, p] of program.values) out.set(k, paramValue(p));
  return out;
}
function paramValue(p: ProgramParam): ProgramParamValue {
  const v = p.value;
  if (typeof v === 'object' && v !== null) {
    const o = v as { x: number; y: number; z?: number };
    return p.type === 'vec3' ? { x: o.x, y: o.y, z: o.z ?? 0 } : { x: o.x, y: o.y };
  }
  return v as number | boolean;
}

/** The JSON text of a program's parameters, keys sorted; vectors as {x, y} or {x, y, z}. */
export function programParamsJson(values: ProgramValues | null | undefined): string {
  if (!values || values.size === 0) return '';
  const keys = [...values.keys()].sort();
  const o: Record<string, unknown> = {};
  for (const k of keys) o[k] = paramValue(values.get(k)!);
  return JSON.stringify(o);
}

/** The key by which materials are grouped into render meshes. */
export function materialGroupKey(material: Material): string {
  return (
    (material.program?.name ?? '') +
    '|' +
    (material.color.a < 1 ? 't' : 'o') +
    '|' +
    (material.texture ? 'x' : 'p') +
    '|' +
    programParamsJson(material.program?.values)
  );
}

function usedMaterialList(mesh: TriMesh): Material[] {
  const table = mesh.materials.materials;
  if (mesh.positions) {
    const m = table[mesh.currentMaterial ?? 0];
    return m ? [m] : [];
  }
  const used = new Set<number>();
  for (const t of mesh.triangles)
    for (const i of [t.a, t.b, t.c]) used.add(mesh.vertices![i]?.material ?? -1);
  return [...used].map((i) => table[i]).filter((m): m is Material => !!m);
}

function faceNormalOf(mesh: TriMesh, t: TriangleIndices): Vec3 {
  const a = vertexPosition(mesh, t.a),
    b = vertexPosition(mesh, t.b),
    c = vertexPosition(mesh, t.c);
  const n = vec3Cross(
    { x: b.x - a.x, y: b.y - a.y, z: b.z - a.z },
    { x: c.x - a.x, y: c.y - a.y, z: c.z - a.z },
  );
  const l = Math.hypot(n.x, n.y, n.z);
  return l > 0 ? new Vec3(n.x / l, n.y / l, n.z / l) : new Vec3(1, 0, 0);
}

function transformPoint(r: number[][], p: Vec3Like): Vec3 {
  const v = new Vec3();
  v.x = r[0][0] * p.x + r[0][1] * p.y + r[0][2] * p.z + r[0][3];
  v.y = r[1][0] * p.x + r[1][1] * p.y + r[1][2] * p.z + r[1][3];
  v.z = r[2][0] * p.x + r[2][1] * p.y + r[2][2] * p.z + r[2][3];
  return v;
}
function transformNormal(r: number[][], n: Vec3Like): Vec3 {
  return vec3Normalize({
    x: r[0][0] * n.x + r[0][1] * n.y + r[0][2] * n.z,
    y: r[1][0] * n.x + r[1][1] * n.y + r[1][2] * n.z,
    z: r[2][0] * n.x + r[2][1] * n.y + r[2][2] * n.z,
  });
}

/** One render mesh of the whole mesh. */
export function meshToRenderMesh(
  mesh: TriMesh,
  matrix?: Matrix4 | null,
  materialMatrix?: Matrix4 | null,
): RenderMesh {
  const m = matrix ?? matrix4Identity();
  const used = usedMaterialList(mesh);
  const tableMaterials = mesh.positions ? used : mesh.materials.materials;
  const textured = !!mesh.vertices && tableMaterials.some((x) => !!x.texture);
  const out = renderMeshFor(used, tableMaterials, textured, matrix, materialMatrix);
  const r = m.rows;
  // a mirroring transform turns faces inside out unless the corners are swapped
  const flip = isMirroring(m);
  if (mesh.positions) {
    const mat =
      mesh.materials.materials[mesh.currentMaterial ?? 0] ??
      createMaterial(new Color(0.9, 0.9, 0.9, 1));
    fillFlatTriangles(out, mesh.positions, mesh.triangles, mat, r, flip);
    return out;
  }
  const V = mesh.vertices!;
  const n = V.length;
  const order = new Int32Array(n);
  for (let i = 0; i < n; i++) order[i] = i;
  const T = mesh.triangles;
  const corners = new Int32Array(3 * T.length);
  const firstTriangle = new Int32Array(n).fill(-1);
  for (let t = 0; t < T.length; t++) {
    const tri = T[t];
    corners[3 * t] = tri.a;
    corners[3 * t + 1] = tri.b;
    corners[3 * t + 2] = tri.c;
    for (let k = 0; k < 3; k++) {
      const i = corners[3 * t + k];
      // An index outside the records is drawn from nothing, as before.
      if (i >= 0 && i < n && firstTriangle[i] < 0) firstTriangle[i] = t;
    }
  }
  const materialOf = new Int32Array(n);
  for (let i = 0; i < n; i++) materialOf[i] = V[i].material;
  fillRecordVertices(out, V, order, n, corners, T.length, firstTriangle, materialOf, mesh.materials.materials, textured, m, flip);
  return out;
}

/** Makes a render mesh's lists, written straight into their storage, hold its first n vertices. */
function holdVertices(out: RenderMesh, n: number): void {
  out.positions.length = 3 * n;
  out.normals!.length = 3 * n;
  out.colors.length = 4 * n;
  out.metalness.length = n;
  out.roughness.length = n;
  out.emission.length = n;
  out.vertexCount = n;
  out.coloredCount = n;
}

/**
 * Flat shading of a single-material mesh, straight into the render mesh's
 * arrays: three vertices per triangle, each with the triangle's unit normal
 * (of its transformed corners; (1, 0, 0) when it has none) and the material.
 */
function fillFlatTriangles(
  out: RenderMesh,
  positions: readonly Vec3[],
  triangles: readonly TriangleIndices[],
  mat: Material,
  r: number[][],
  flip: boolean,
): void {
  const n = 3 * triangles.length;
  out.reserveVertices(n);
  const P = out.positions.array;
  const N = out.normals!.array;
  const C = out.colors.array;
  const M = out.metalness.array;
  const R = out.roughness.array;
  const E = out.emission.array;
  const [r0, r1, r2] = r;
  const color = mat.color;
  const metalness = mat.metalness;
  const roughness = mat.roughness;
  const emission = mat.emission;
  const q = new Float64Array(9);
  let j = 0;
  for (const t of triangles) {
    for (let k = 0; k < 3; k++) {
      const p = positions[k === 0 ? t.a : k === 1 ? (flip ? t.c : t.b) : flip ? t.b : t.c];
      q[3 * k] = r0[0] * p.x + r0[1] * p.y + r0[2] * p.z + r0[3];
      q[3 * k + 1] = r1[0] * p.x + r1[1] * p.y + r1[2] * p.z + r1[3];
      q[3 * k + 2] = r2[0] * p.x + r2[1] * p.y + r2[2] * p.z + r2[3];
    }
    const e1x = q[3] - q[0],
      e1y = q[4] - q[1],
      e1z = q[5] - q[2];
    const e2x = q[6] - q[0],
      e2y = q[7] - q[1],
      e2z = q[8] - q[2];
    const cx = e1y * e2z - e1z * e2y;
    const cy = e1z * e2x - e1x * e2z;
    const cz = e1x * e2y - e1y * e2x;
    const l = Math.hypot(cx, cy, cz);
    // As a Vec3 would hold it: NaN and -0 become 0.
    const nx = l > 0 ? cx / l || 0 : 1;
    const ny = l > 0 ? cy / l || 0 : 0;
    const nz = l > 0 ? cz / l || 0 : 0;
    for (let k = 0; k < 3; k++, j++) {
      P[3 * j] = q[3 * k];
      P[3 * j + 1] = q[3 * k + 1];
      P[3 * j + 2] = q[3 * k + 2];
      N[3 * j] = nx;
      N[3 * j + 1] = ny;
      N[3 * j + 2] = nz;
      C[4 * j] = color.r;
      C[4 * j + 1] = color.g;
      C[4 * j + 2] = color.b;
      C[4 * j + 3] = color.a;
      M[j] = metalness;
      R[j] = roughness;
      E[j] = emission === undefined ? 0 : emission;
    }
  }
  holdVertices(out, n);
  // Every corner has the unit normal of its triangle: none is zero, which
  // addTriangle would replace by the face normal of the stored corners.
  const I = out.indices;
  for (let b = 0; b < n; b += 3) {
    if (N[3 * b] === 0 && N[3 * b + 1] === 0 && N[3 * b + 2] === 0) out.addTriangle(b, b + 1, b + 2);
    else I.push(b, b + 1, b + 2);
  }
}

/** The head of a render mesh of the materials: texture mode, transparency, material space and the common program. */
function renderMeshFor(
  used: readonly Material[],
  tableMaterials: readonly Material[],
  textured: boolean,
  matrix: Matrix4 | null | undefined,
  materialMatrix: Matrix4 | null | undefined,
): RenderMesh {
  const out = new RenderMesh(0, textured ? 1 : 0);
  out.transparent = tableMaterials.some((x) => x.color.a < 1);
  if (matrix)
    out.materialSpace = (
      materialMatrix ? matrix4Multiply(matrix, materialMatrix) : matrix
    ).inverse();
  if (used.length > 0 && used.every((x) => x.program && x.program.equals(used[0].program))) {
    out.program = used[0].program!.name;
    out.programParams = paramsOf(used[0].program);
  }
  return out;
}

const GREY_08 = new Color(0.8, 0.8, 0.8, 1);
/** Scratch vectors of fillRecordVertices. */
const scratchIn = new Vec3();
const scratchNormal = new Vec3();

/**
 * Fills an empty render mesh with the vertex records order[0..n) (vertex j
 * is record order[j]) and the triangles of `corners` (indices j), straight
 * into its arrays: per vertex its own normal, else the face normal of the
 * first triangle that uses it, else none; its material's colour and surface.
 */
function fillRecordVertices(
  out: RenderMesh,
  V: readonly VertexRecord[],
  order: Int32Array,
  n: number,
  corners: Int32Array,
  triangleCount: number,
  firstTriangle: Int32Array,
  materialOf: Int32Array,
  table: readonly Material[],
  textured: boolean,
  m: Matrix4,
  flip: boolean,
): void {
  const r = m.rows;
  const nm = normalMatrixOf(m).rows;
  const [r0, r1, r2] = r;
  const [n0, n1, n2] = nm;
  out.reserveVertices(n);
  const P = out.positions.array;
  const N = out.normals!.array;
  const C = out.colors.array;
  const M = out.metalness.array;
  const R = out.roughness.array;
  const E = out.emission.array;
  const inN = scratchIn;
  const unit = scratchNormal;
  for (let j = 0; j < n; j++) {
    const v = V[order[j]];
    let nx = 0;
    let ny = 0;
    let nz = 0;
    let normal: Vec3Like | null = v.normal ?? null;
    if (!normal) {
      const t = firstTriangle[j];
      if (t >= 0) normal = cornerFaceNormal(V, order, corners, t);
    }
    if (normal) {
      inN.x = n0[0] * normal.x + n0[1] * normal.y + n0[2] * normal.z;
      inN.y = n1[0] * normal.x + n1[1] * normal.y + n1[2] * normal.z;
      inN.z = n2[0] * normal.x + n2[1] * normal.y + n2[2] * normal.z;
      vec3Normalize(inN, unit);
      nx = unit.x;
      ny = unit.y;
      nz = unit.z;
    }
    const p = v.position;
    P[3 * j] = r0[0] * p.x + r0[1] * p.y + r0[2] * p.z + r0[3];
    P[3 * j + 1] = r1[0] * p.x + r1[1] * p.y + r1[2] * p.z + r1[3];
    P[3 * j + 2] = r2[0] * p.x + r2[1] * p.y + r2[2] * p.z + r2[3];
    N[3 * j] = nx;
    N[3 * j + 1] = ny;
    N[3 * j + 2] = nz;
    const mat = table[materialOf[j]];
    const color = mat ? mat.color : GREY_08;
    C[4 * j] = color.r;
    C[4 * j + 1] = color.g;
    C[4 * j + 2] = color.b;
    C[4 * j + 3] = color.a;
    M[j] = mat?.metalness ?? 0.5;
    R[j] = mat?.roughness ?? 0.5;
    E[j] = mat?.emission ?? 0;
  }
  holdVertices(out, n);
  if (out.uvs && out.vertexTextures) {
    out.uvs.resize(2 * n);
    for (let j = 0; j < n; j++) out.vertexTextures.push(null);
    if (textured)
      for (let j = 0; j < n; j++) {
        const v = V[order[j]];
        const mat = table[materialOf[j]];
        if (mat?.texture && v.uv) {
          const uv = scaledUv(mat, new Vec2(v.uv.x, v.uv.y));
          setVertexTexture(out, j, mat.texture, uv.x, uv.y);
        }
      }
  }
  for (let t = 0; t < triangleCount; t++) {
    const a = corners[3 * t];
    const b = corners[3 * t + 1];
    const c = corners[3 * t + 2];
    if (flip) out.addTriangle(a, c, b);
    else out.addTriangle(a, b, c);
  }
}

/** faceNormalOf for triangle t of the corners (indices into order). */
function cornerFaceNormal(V: readonly VertexRecord[], order: Int32Array, corners: Int32Array, t: number): Vec3 {
  const a = V[order[corners[3 * t]]]?.position;
  const b = V[order[corners[3 * t + 1]]]?.position;
  const c = V[order[corners[3 * t + 2]]]?.position;
  const e1x = b.x - a.x,
    e1y = b.y - a.y,
    e1z = b.z - a.z;
  const e2x = c.x - a.x,
    e2y = c.y - a.y,
    e2z = c.z - a.z;
  const x = e1y * e2z - e1z * e2y;
  const y = e1z * e2x - e1x * e2z;
  const z = e1x * e2y - e1y * e2x;
  const l = Math.hypot(x, y, z);
  return l > 0 ? new Vec3(x / l, y / l, z / l) : new Vec3(1, 0, 0);
}

/** One render mesh per material group, in the order the groups first appear. */
export function meshToRenderMeshes(
  mesh: TriMesh,
  matrix?: Matrix4 | null,
  materialMatrix?: Matrix4 | null,
): RenderMesh[] {
  if (mesh.positions) return [meshToRenderMesh(mesh, matrix, materialMatrix)];
  const table = mesh.materials.materials;
  const groups = new Map<string, Set<number>>();
  table.forEach((m, i) => {
    const key = materialGroupKey(m);
    let g = groups.get(key);
    if (!g) groups.set(key, (g = new Set()));
    g.add(i);
  });
  const V = mesh.vertices!;
  const T = mesh.triangles;
  const out: RenderMesh[] = [];
  const m = matrix ?? matrix4Identity();
  const flip = isMirroring(m);
  // Per group, the records its triangles use in order of first use and the
  // triangles renumbered to them: the mesh of the group without copying it.
  const remap = new Int32Array(V.length);
  const inGroup = new Uint8Array(table.length + 1);
  for (const [key, members] of groups) {
    inGroup.fill(0);
    for (const i of members) inGroup[i] = 1;
    const member = (material: number) => material >= 0 && material < table.length && inGroup[material] === 1;
    remap.fill(-1);
    const order = new Int32Array(V.length);
    const firstTriangle = new Int32Array(V.length);
    const materialOf = new Int32Array(V.length);
    const corners = new Int32Array(3 * T.length);
    const part = new MaterialTable();
    const materialRemap = new Map<number, number>();
    let n = 0;
    let count = 0;
    for (let t = 0; t < T.length; t++) {
      const tri = T[t];
      if (!member(V[tri.a].material) || !member(V[tri.b].material) || !member(V[tri.c].material)) continue;
      for (let k = 0; k < 3; k++) {
        const i = k === 0 ? tri.a : k === 1 ? tri.b : tri.c;
        let j = remap[i];
        if (j < 0) {
          j = n++;
          remap[i] = j;
          order[j] = i;
          firstTriangle[j] = count;
          const material = V[i].material;
          let mi = materialRemap.get(material);
          if (mi === undefined) {
            mi = part.intern(table[material]);
            materialRemap.set(material, mi);
          }
          materialOf[j] = mi;
        }
        corners[3 * count + k] = j;
      }
      count++;
    }
    if (count === 0) continue;
    const materials = part.materials;
    const textured = materials.some((x) => !!x.texture);
    const rm = renderMeshFor(materials, materials, textured, matrix, materialMatrix);
    fillRecordVertices(rm, V, order, n, corners, count, firstTriangle, materialOf, materials, textured, m, flip);
    if (key.split('|')[1] === 't') rm.transparent = true;
    out.push(rm);
  }
  return out;
}

let normalsDebug = false;
/** The developer switch "toggle_normals_debug": edges and normals drawn over converted meshes. */
export function toggleNormalsDebug(): boolean {
  normalsDebug = !normalsDebug;
  return normalsDebug;
}
export function setNormalsDebug(on: boolean): void {
  normalsDebug = on;
}
export function isNormalsDebug(): boolean {
  return normalsDebug;
}

export function meshToRenderGroup(
  mesh: TriMesh,
  matrix?: Matrix4 | null,
  materialMatrix?: Matrix4 | null,
): RenderGroup {
  const group = new RenderGroup(meshToRenderMeshes(mesh, matrix, materialMatrix));
  if (!normalsDebug) return group;
  const m = matrix ?? matrix4Identity();
  const r = m.rows;
  const nm = normalMatrixOf(m).rows;
  const edges = new RenderMesh(1);
  const normals = new RenderMesh(1);
  const black = new Color(0, 0, 0, 1),
    white = new Color(1, 1, 1, 1),
    green = new Color(0, 1, 0, 1);
  const segment = (target: RenderMesh, a: Vec3Like, b: Vec3Like, color: Color): void => {
    const i = target.addVertex(a);
    const j = target.addVertex(b);
    setVertexColor(target, i, color);
    setVertexColor(target, j, color);
    target.addLine(i, j);
  };
  for (const t of mesh.triangles) {
    const p = [t.a, t.b, t.c].map((i) => transformPoint(r, vertexPosition(mesh, i)));
    for (let k = 0; k < 3; k++) segment(edges, p[k], p[(k + 1) % 3], black);
    const c = new Vec3(
      (p[0].x + p[1].x + p[2].x) / 3,
      (p[0].y + p[1].y + p[2].y) / 3,
      (p[0].z + p[1].z + p[2].z) / 3,
    );
    const n = transformNormal(nm, faceNormalOf(mesh, t));
    segment(normals, c, new Vec3(c.x + n.x * 5, c.y + n.y * 5, c.z + n.z * 5), white);
    segment(normals, c, new Vec3(c.x - n.x * 5, c.y - n.y * 5, c.z - n.z * 5), black);
  }
  if (mesh.vertices) {
    for (const v of mesh.vertices) {
      if (!v.normal) continue;
      const p = transformPoint(r, v.position);
      const n = transformNormal(nm, v.normal);
      segment(normals, p, new Vec3(p.x + n.x * 3, p.y + n.y * 3, p.z + n.z * 3), green);
    }
  }
  group.meshes.push(edges, normals);
  return group;
}

function sameProgram(a: RenderMesh): ShaderProgram | undefined {
  if (!a.program) return undefined;
  const values: ProgramValues = new Map();
  if (a.programParams) {
    for (const [k, v] of a.programParams) {
      if (typeof v === 'object')
        values.set(k, {
          type: 'z' in v ? 'vec3' : 'vec2',
          value: 'z' in v ? new Vec3(v.x, v.y, v.z) : new Vec2(v.x, v.y),
        });
      else if (typeof v === 'boolean') values.set(k, { type: 'bool', value: v });
      else if (typeof v === 'number')
        values.set(k, { type: Number.isInteger(v) ? 'int' : 'float', value: v });
    }
  }
  return new ShaderProgram(a.program, values);
}

/** Render meshes back into one triangle mesh (line and pick-only meshes are left out). */
export function renderMeshesToMesh(renderMeshes: readonly RenderMesh[]): TriMesh {
  const out = new TriMesh();
  let anyNormal = false;
  for (const rm of renderMeshes) {
    if (rm.primitive !== 0 || rm.pickOnly) continue;
    const program = sameProgram(rm);
    const base = out.vertexCount();
    const P = rm.positions.array;
    for (let i = 0; i < rm.vertexCount; i++) {
      const c = vertexColor(rm, i);
      const tex = rm.vertexTextures?.[i] ?? null;
      const mat = new Material(
        c,
        tex,
        rm.metalness.array[i],
        rm.roughness.array[i],
        rm.emission.array[i],
        program ?? null,
      );
      const mi = out.materials.intern(mat);
      const n = rm.vertexNormal(i);
      const hasNormal = n && (n.x !== 0 || n.y !== 0 || n.z !== 0);
      if (hasNormal) anyNormal = true;
      const k = out.addVertex(
        new Vec3(P[3 * i], P[3 * i + 1], P[3 * i + 2]),
        mi,
        hasNormal ? n : undefined,
      );
      if (rm.uvs && tex)
        out.vertices![k].uv = new Vec2(rm.uvs.array[2 * i], rm.uvs.array[2 * i + 1]);
    }
    for (let o = 0; o + 2 < rm.indices.length; o += 3)
      out.addTriangle(base + rm.indices[o], base + rm.indices[o + 1], base + rm.indices[o + 2]);
  }
  // without normals the lean single-material form holds the mesh
  return anyNormal ? out : out.toSingleMaterial();
}

export interface MeshTriangle {
  a: Vec3;
  b: Vec3;
  c: Vec3;
  color: Color | null;
}

/** The mesh's triangles in order, with the colour of the first corner's material in vertex-record mode. */
export function meshTriangles(mesh: TriMesh): MeshTriangle[] {
  return mesh.triangles.map((t) => ({
    a: vertexPosition(mesh, t.a),
    b: vertexPosition(mesh, t.b),
    c: vertexPosition(mesh, t.c),
    color: mesh.vertices
      ? (mesh.materials.materials[mesh.vertices[t.a].material]?.color.clone() ?? null)
      : null,
  }));
}

// ---------------------------------------------------------------------------
// Boxes, cylinders and tubes

const BOX_EDGES = [
  [0, 1],
  [1, 3],
  [3, 2],
  [2, 0],
  [4, 5],
  [5, 7],
  [7, 6],
  [6, 4],
  [0, 4],
  [1, 5],
  [2, 6],
  [3, 7],
];

export function boxRenderMesh(
  centre: Vec3Like,
  sizeX: number,
  sizeY: number,
  sizeZ: number,
  color: Color,
  lines = false,
  matrix?: Matrix4 | null,
): RenderMesh {
  const m = matrix ?? matrix4Identity();
  if (lines) {
    const mesh = new RenderMesh(1);
    const r = m.rows;
    for (let k = 0; k < 8; k++) {
      const p = new Vec3(
        centre.x + (k & 1 ? 0.5 : -0.5) * sizeX,
        centre.y + (k & 2 ? 0.5 : -0.5) * sizeY,
        centre.z + (k & 4 ? 0.5 : -0.5) * sizeZ,
      );
      setVertexColor(mesh, mesh.addVertex(transformPoint(r, p)), color);
    }
    for (const [a, b] of BOX_EDGES) mesh.addLine(a, b);
    return mesh;
  }
  const box = buildBox(sizeX, sizeY, sizeZ, createMaterial(color));
  return meshToRenderMesh(
    box,
    matrix4Multiply(
      m,
      matrix4Translation(centre.x - sizeX / 2, centre.y - sizeY / 2, centre.z - sizeZ / 2),
    ),
  );
}

export function cylinderRenderMesh(
  radius: number,
  height: number,
  color: Color,
  matrix?: Matrix4 | null,
): RenderMesh {
  return meshToRenderMesh(
    buildCylinder(radius, height, 16, createMaterial(color)),
    matrix ?? matrix4Identity(),
  );
}

/** A tube of 16-sided rings along the points, mitred at every corner. */
export function addTube(
  mesh: RenderMesh,
  matrix: Matrix4 | null | undefined,
  points: readonly Vec3Like[],
  color: Color = new Color(0.8, 0.8, 0.8, 1),
  radius = 10,
): void {
  const pts = matrix
    ? points.map((p) => transformPoint(matrix.rows, p))
    : points.map((p) => new Vec3(p.x, p.y, p.z));
  if (pts.length < 2) return;
  const dir = (a: Vec3, b: Vec3): Vec3 =>
    vec3Normalize({ x: b.x - a.x, y: b.y - a.y, z: b.z - a.z });
  const d0 = dir(pts[0], pts[1]);
  const vertical = Math.abs(d0.z) > 1 - 1e-9;
  const u = vec3Normalize(vec3Cross(d0, vertical ? new Vec3(1, 0, 0) : new Vec3(0, 0, 1)));
  const v = vec3Cross(d0, u);
  let ring: Vec3[] = [];
  for (let k = 0; k < 16; k++) {
    const a = (k / 16) * 2 * Math.PI;
    const c = Math.cos(a) * radius,
      s = Math.sin(a) * radius;
    ring.push(
      new Vec3(
        pts[0].x + u.x * c + v.x * s,
        pts[0].y + u.y * c + v.y * s,
        pts[0].z + u.z * c + v.z * s,
      ),
    );
  }
  for (let i = 1; i < pts.length; i++) {
    const p = pts[i];
    const dIn = dir(pts[i - 1], p);
    let n = dIn;
    if (i + 1 < pts.length) {
      const dOut = dir(p, pts[i + 1]);
      const sum = { x: dIn.x + dOut.x, y: dIn.y + dOut.y, z: dIn.z + dOut.z };
      if (Math.hypot(sum.x, sum.y, sum.z) > 1e-9) n = vec3Normalize(sum);
    }
    const next = ring.map((q) => {
      // along the incoming segment onto the mitre plane through p
      const denom = vec3Dot(dIn, n);
      const t =
        Math.abs(denom) > 1e-12
          ? vec3Dot({ x: p.x - q.x, y: p.y - q.y, z: p.z - q.z }, n) / denom
          : 0;
      let r = new Vec3(q.x + dIn.x * t, q.y + dIn.y * t, q.z + dIn.z * t);
      const off = { x: r.x - p.x, y: r.y - p.y, z: r.z - p.z };
      const l = Math.hypot(off.x, off.y, off.z);
      if (l > 2 * radius)
        r = new Vec3(
          p.x + (off.x / l) * 2 * radius,
          p.y + (off.y / l) * 2 * radius,
          p.z + (off.z / l) * 2 * radius,
        );
      return r;
    });
    for (let k = 0; k < 16; k++) {
      const k1 = (k + 1) % 16;
      addColoredQuad(mesh, ring[k], ring[k1], next[k1], next[k], color);
    }
    ring = next;
  }
}
