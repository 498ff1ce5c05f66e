// The conversion of triangle meshes to render meshes as it was written first,
// one vertex record at a time through the render mesh's helpers: the tests
// check that the conversion in use gives the same render meshes.

import { Color } from '../../geometry/color';
import { Matrix4, matrix4Identity, matrix4Multiply } from '../../geometry/matrix';
import { Vec2 } from '../../geometry/vec2';
import { Vec3, vec3Cross, vec3Normalize, type Vec3Like } from '../../geometry/vec3';
import { Material, ShaderProgram, createMaterial, scaledUv, type ProgramParam } from '../../mesh/material';
import { TriMesh, vertexPosition, type TriangleIndices } from '../../mesh/trimesh';
import { materialGroupKey } from '../conversions';
import {
  RenderMesh,
  normalMatrixOf,
  setVertexColor,
  setVertexSurface,
  setVertexTexture,
  type ProgramParamValue,
} from '../render-mesh';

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
export function referenceMeshToRenderMesh(
  mesh: TriMesh,
  matrix?: Matrix4 | null,
  materialMatrix?: Matrix4 | null,
): RenderMesh {
  const m = matrix ?? matrix4Identity();
  const used = usedMaterialList(mesh);
  const tableMaterials = mesh.positions ? used : mesh.materials.materials;
  const textured = !!mesh.vertices && tableMaterials.some((x) => !!x.texture);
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
  const r = m.rows;
  const nm = normalMatrixOf(m).rows;
  // a mirroring transform turns faces inside out unless the corners are swapped
  const flip = isMirroring(m);
  if (mesh.positions) {
    const mat =
      mesh.materials.materials[mesh.currentMaterial ?? 0] ??
      createMaterial(new Color(0.9, 0.9, 0.9, 1));
    for (const t of mesh.triangles) {
      const corners = flip ? [t.a, t.c, t.b] : [t.a, t.b, t.c];
      const p = corners.map((i) => transformPoint(r, mesh.positions![i]));
      const e1 = { x: p[1].x - p[0].x, y: p[1].y - p[0].y, z: p[1].z - p[0].z };
      const e2 = { x: p[2].x - p[0].x, y: p[2].y - p[0].y, z: p[2].z - p[0].z };
      const c = vec3Cross(e1, e2);
      const l = Math.hypot(c.x, c.y, c.z);
      const n = l > 0 ? new Vec3(c.x / l, c.y / l, c.z / l) : new Vec3(1, 0, 0);
      const base = out.vertexCount;
      for (const q of p) {
        const i = out.addVertex(q, n);
        setVertexColor(out, i, mat.color);
        setVertexSurface(out, i, mat.metalness, mat.roughness, mat.emission);
      }
      out.addTriangle(base, base + 1, base + 2);
    }
    return out;
  }
  const V = mesh.vertices!;
  const firstTriangle = new Map<number, TriangleIndices>();
  for (const t of mesh.triangles)
    for (const i of [t.a, t.b, t.c]) if (!firstTriangle.has(i)) firstTriangle.set(i, t);
  const table = mesh.materials.materials;
  for (let i = 0; i < V.length; i++) {
    const v = V[i];
    let n: Vec3 | null = v.normal ? transformNormal(nm, v.normal) : null;
    if (!n) {
      const t = firstTriangle.get(i);
      n = t ? transformNormal(nm, faceNormalOf(mesh, t)) : new Vec3(0, 0, 0);
    }
    const k = out.addVertex(transformPoint(r, v.position), n);
    const mat = table[v.material];
    setVertexColor(out, k, mat ? mat.color : new Color(0.8, 0.8, 0.8, 1));
    setVertexSurface(out, k, mat?.metalness ?? 0.5, mat?.roughness ?? 0.5, mat?.emission ?? 0);
    if (textured && mat?.texture && v.uv) {
      const uv = scaledUv(mat, new Vec2(v.uv.x, v.uv.y));
      setVertexTexture(out, k, mat.texture, uv.x, uv.y);
    }
  }
  for (const t of mesh.triangles) {
    if (flip) out.addTriangle(t.a, t.c, t.b);
    else out.addTriangle(t.a, t.b, t.c);
  }
  return out;
}

/** One render mesh per material group, in the order the groups first appear. */
export function referenceMeshToRenderMeshes(
  mesh: TriMesh,
  matrix?: Matrix4 | null,
  materialMatrix?: Matrix4 | null,
): RenderMesh[] {
  if (mesh.positions) return [referenceMeshToRenderMesh(mesh, matrix, materialMatrix)];
  const table = mesh.materials.materials;
  const groups = new Map<string, Set<number>>();
  table.forEach((m, i) => {
    const key = materialGroupKey(m);
    let g = groups.get(key);
    if (!g) groups.set(key, (g = new Set()));
    g.add(i);
  });
  const V = mesh.vertices!;
  const out: RenderMesh[] = [];
  for (const [key, members] of groups) {
    const part = new TriMesh();
    const remap = new Map<number, number>();
    const materialRemap = new Map<number, number>();
    const take = (i: number): number => {
      let j = remap.get(i);
      if (j === undefined) {
        const v = V[i];
        let mi = materialRemap.get(v.material);
        if (mi === undefined) {
          mi = part.materials.intern(table[v.material]);
          materialRemap.set(v.material, mi);
        }
        j = part.addVertex(v.position, mi, v.normal);
        if (v.uv) part.vertices![j].uv = new Vec2(v.uv.x, v.uv.y);
        remap.set(i, j);
      }
      return j;
    };
    for (const t of mesh.triangles) {
      if (
        !members.has(V[t.a].material) ||
        !members.has(V[t.b].material) ||
        !members.has(V[t.c].material)
      )
        continue;
      part.addTriangle(take(t.a), take(t.b), take(t.c));
    }
    if (part.triangles.length === 0) continue;
    const rm = referenceMeshToRenderMesh(part, matrix, materialMatrix);
    if (key.split('|')[1] === 't') rm.transparent = true;
    out.push(rm);
  }
  return out;
}

